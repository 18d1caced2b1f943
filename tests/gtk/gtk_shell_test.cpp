// The GTK shell with real web views on a virtual display: what pages get, what they may call.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/shell/gtk/gtk_shell.hpp"
#include "platform/shell/gtk/url_opener.hpp"

using namespace quellmora;
using namespace quellmora::shell;
using namespace quellmora::shell::gtk;

namespace {

// Runs the main loop until `done` holds or the time is up.
template <class Done>
bool spin_until(Done done, std::chrono::milliseconds within = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

struct ScriptResult {
  bool done = false;
  std::string json;
};

void on_script_finished(GObject* view, GAsyncResult* result, gpointer data) {
  auto* outcome = static_cast<ScriptResult*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) {
    gchar* json = jsc_value_to_json(value, 0);
    outcome->json = json ? json : "undefined";
    g_free(json);
    g_object_unref(value);
  } else {
    outcome->json = std::string("error: ") + (error ? error->message : "?");
    if (error) g_error_free(error);
  }
  outcome->done = true;
}

class GtkShellTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    application_ = gtk_application_new("com.quellmora.desktop.test", G_APPLICATION_NON_UNIQUE);
    g_application_register(G_APPLICATION(application_), nullptr, nullptr);
  }

  void SetUp() override {
    ShellConfig config;
    config.product_name = "Quellmora桌面版";
    config.identifier = "com.quellmora.desktop.test";
    config.allowed_facilities = {"plugin:event|listen", "plugin:event|unlisten",
                                 "plugin:event|emit"};
    config.opener_schemes = {"http", "https", "mailto", "tel"};
    AppHandlers handlers;
    handlers.on_command = [this](Shell&, CommandCall call, Reply reply) {
      commands_.push_back(call.name);
      reply(Json{{"echo", call.name}, {"window", call.window_label}});
    };
    shell_ = std::make_shared<GtkShell>(config, handlers, application_);
  }

  std::shared_ptr<GtkWebWindow> open(const std::string& label, const std::string& url) {
    WindowOptions options;
    options.label = label;
    options.url = url;
    options.visible = false;
    bool finished = false;
    options.on_page_load = [&finished](PageLoad load, const std::string&) {
      if (load == PageLoad::kFinished) finished = true;
    };
    auto window = shell_->create_window(options);
    EXPECT_TRUE(window) << (window ? "" : window.error());
    EXPECT_TRUE(spin_until([&] { return finished; })) << "page load of " << url;
    return std::dynamic_pointer_cast<GtkWebWindow>(*window);
  }

  // Runs the body of an async function in the page and gives back its JSON result.
  static std::string run(GtkWebWindow& window, const std::string& body) {
    ScriptResult outcome;
    webkit_web_view_call_async_javascript_function(window.web_view(), body.c_str(), -1, nullptr,
                                                   nullptr, nullptr, nullptr, on_script_finished,
                                                   &outcome);
    EXPECT_TRUE(spin_until([&] { return outcome.done; }));
    return outcome.json;
  }

  static inline GtkApplication* application_ = nullptr;
  std::shared_ptr<GtkShell> shell_;
  std::vector<std::string> commands_;  // the page itself logs through frontend_debug_log

  bool ran(const std::string& name) const {
    return std::find(commands_.begin(), commands_.end(), name) != commands_.end();
  }
};

TEST_F(GtkShellTest, EmbeddedPageGetsTheBridgeAndReachesCommands) {
  auto window = open("main", "app://localhost/index.html");
  EXPECT_EQ(run(*window,
                "return [document.title, typeof window.__QUELLMORA__, "
                "window.__QUELLMORA__.windowLabel];"),
            R"(["Quellmora桌面版","object","main"])");
  // Stringified in the page: the key order is the page's, not that of the transfer back here.
  EXPECT_EQ(
      run(*window, "return JSON.stringify(await window.__QUELLMORA__.invoke('get_devices', {}));"),
      R"("{\"echo\":\"get_devices\",\"window\":\"main\"}")");
  EXPECT_TRUE(ran("get_devices"));
}

TEST_F(GtkShellTest, PageOfAnotherOriginCanCallNothing) {
  auto window = open("main", "data:text/html,<title>elsewhere</title>");
  EXPECT_EQ(run(*window, "return typeof window.__QUELLMORA__;"), R"("undefined")");
  // Even posting to the message handler directly gets a refusal, and no command runs.
  EXPECT_EQ(run(*window,
                "return await window.webkit.messageHandlers.quellmora.postMessage("
                "{cmd: 'connect_device', args: {deviceId: 'x'}});"),
            R"("{\"error\":\"commands are only available to the application's own pages\"}")");
  EXPECT_TRUE(commands_.empty());
}

TEST_F(GtkShellTest, ShellFacilityOutsideThePermissionsIsRefusedByName) {
  auto window = open("main", "app://localhost/index.html");
  EXPECT_EQ(
      run(*window,
          "try { await window.__QUELLMORA__.invoke('plugin:window|close', {}); return 'ran'; }"
          " catch (error) { return error; }"),
      R"("plugin:window|close not allowed")");
  EXPECT_FALSE(ran("plugin:window|close"));
}

TEST_F(GtkShellTest, EventsReachEveryListeningPageOnce) {
  auto listening = open("main", "app://localhost/index.html");
  auto other = open("floating", "app://localhost/index.html?view=floating");
  const char* subscribe =
      "window.__got = []; window.__QUELLMORA__.listen('ble://heart-rate', p => __got.push(p));"
      "await window.__QUELLMORA__.invoke('plugin:event|emit', {event: 'warm-up', payload: 0});"
      "return true;";
  run(*listening, subscribe);
  run(*other, "window.__got = []; return true;");
  shell_->emit("ble://heart-rate", Json{{"bpm", 72}});
  EXPECT_TRUE(spin_until([&] { return run(*listening, "return __got.length;") == "1"; }));
  EXPECT_EQ(run(*listening, "return __got;"), R"([{"bpm":72}])");
  EXPECT_EQ(run(*other, "return __got;"), "[]");
}

TEST(UrlOpener, OpensOnlyWebMailAndPhoneAddresses) {
  const std::vector<std::string> schemes = {"http", "https", "mailto", "tel"};
  struct Case {
    const char* url;
    bool allowed;
  };
  for (auto [url, allowed] :
       {Case{"https://quellmora.app/download", true}, Case{"HTTP://example.org/", true},
        Case{"mailto:a@b.c", true}, Case{"tel:+4912345", true}, Case{"file:///etc/passwd", false},
        Case{"javascript:alert(1)", false}, Case{"ftp://x.org/f", false},
        Case{"/relative/path", false}, Case{"", false}}) {
    auto status = check_openable_url(url, schemes);
    EXPECT_EQ(status.has_value(), allowed) << url;
    if (!allowed) {
      EXPECT_EQ(status.error(), std::string("plugin:opener|open_url not allowed for ") + url);
    }
  }
}

}  // namespace
