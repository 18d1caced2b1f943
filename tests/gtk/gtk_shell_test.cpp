// The GTK shell with real web views on a virtual display: what pages get, what they may call.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>

#include <libsoup/soup.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/shell/gtk/gtk_shell.hpp"
#include "platform/shell/gtk/label_icon.hpp"
#include "platform/shell/gtk/url_opener.hpp"
#include "platform/shell/gtk/web_context.hpp"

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

// Pages of another origin, served on the loopback interface.
class OtherOrigin {
 public:
  OtherOrigin() : server_(soup_server_new(nullptr, nullptr)) {
    soup_server_add_handler(server_, nullptr, serve, this, nullptr);
    GError* error = nullptr;
    soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    EXPECT_EQ(error, nullptr);
    GSList* uris = soup_server_get_uris(server_);
    gchar* text = g_uri_to_string(static_cast<GUri*>(uris->data));
    base_ = text;  // "http://127.0.0.1:PORT/"
    g_free(text);
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~OtherOrigin() { g_object_unref(server_); }
  std::string url(const std::string& path) const { return base_ + path; }
  std::map<std::string, std::string> pages;  // path without the leading slash -> HTML

 private:
  static void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                    gpointer data) {
    auto* self = static_cast<OtherOrigin*>(data);
    auto page = self->pages.find(path + 1);
    if (page == self->pages.end()) {
      soup_server_message_set_status(message, 404, nullptr);
      return;
    }
    soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, page->second.data(),
                                     page->second.size());
    soup_server_message_set_status(message, 200, nullptr);
  }
  SoupServer* server_;
  std::string base_;
};

// What a frame tells its parent: whether it sees the message handler or the bridge, and whether
// posting a command there went through.
constexpr const char* kFrameProbe = R"(<script>
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quellmora;
const report = (posted) => parent.postMessage({ from: FROM, handler: typeof handler,
  bridge: typeof window.__QUELLMORA__, posted }, "*");
if (handler) handler.postMessage('{"cmd":"connect_device","args":{"deviceId":"x"}}').then(
  (reply) => report(reply), (error) => report("refused: " + error));
else report("nothing to post to");
</script>)";

// Collects the page's heart-rate events in `__got`; the round trip of an emit makes sure the
// shell has the subscription before the script returns.
constexpr const char* kListenToHeartRate =
    "window.__got = []; window.__QUELLMORA__.listen('ble://heart-rate', p => __got.push(p));"
    "await window.__QUELLMORA__.invoke('plugin:event|emit', {event: 'warm-up', payload: 0});"
    "return true;";

std::string frame_probe(const std::string& from) {
  std::string probe = kFrameProbe;
  probe.replace(probe.find("FROM"), 4, "\"" + from + "\"");
  return probe;
}

std::string uri_escaped(const std::string& text) {
  gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string result = escaped;
  g_free(escaped);
  return result;
}

std::string html_escaped(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), -1);
  std::string result = escaped;
  g_free(escaped);
  return result;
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
    config.allowed_facilities = {"plugin:event|listen",      "plugin:event|unlisten",
                                 "plugin:event|emit",        "plugin:app|name",
                                 "plugin:window|is_visible", "plugin:window|inner_position",
                                 "plugin:app|set_app_theme"};
    // No web schemes: a test must not start the system's browser.
    config.opener_schemes = {"mailto", "tel"};
    AppHandlers handlers;
    handlers.on_command = [this](Shell&, CommandCall call, Reply reply) {
      if (call.name == "echo_args") return reply(call.args);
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
    options.on_navigation = [this](const std::string& uri) {
      navigations_.push_back(uri);
      return true;
    };
    // The shell keeps the callback for every later load: it counts into the fixture, which
    // outlives the window, never into this frame.
    auto loads = std::make_shared<int>(0);
    options.on_page_load = [loads](PageLoad load, const std::string&) {
      if (load == PageLoad::kFinished) ++*loads;
    };
    auto window = shell_->create_window(options);
    EXPECT_TRUE(window) << (window ? "" : window.error());
    if (window) opened_.push_back(std::dynamic_pointer_cast<GtkWebWindow>(*window));
    EXPECT_TRUE(spin_until([&] { return *loads > 0; })) << "page load of " << url;
    finished_loads_[label] = loads;
    return std::dynamic_pointer_cast<GtkWebWindow>(*window);
  }

  // Windows outlive their shell; their hooks must not outlive this test.
  void TearDown() override {
    for (const auto& window : opened_)
      if (!window->destroyed()) gtk_widget_destroy(GTK_WIDGET(window->gtk_window()));
  }

  // Waits until the window's page has finished loading `count` times in all.
  bool loaded(const std::string& label, int count) {
    auto loads = finished_loads_.at(label);
    return spin_until([&] { return *loads >= count; });
  }

  bool asked_to_navigate(const std::string& uri) {
    return spin_until([&] {
      return std::find(navigations_.begin(), navigations_.end(), uri) != navigations_.end();
    });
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
  std::map<std::string, std::shared_ptr<int>> finished_loads_;  // per window label
  std::vector<std::string> navigations_;  // addresses the windows were asked to show
  std::vector<std::shared_ptr<GtkWebWindow>> opened_;
  OtherOrigin other_;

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
  other_.pages["elsewhere"] = "<title>elsewhere</title>";
  auto window = open("main", other_.url("elsewhere"));
  EXPECT_EQ(run(*window,
                "return [typeof window.__QUELLMORA__, typeof (window.webkit &&"
                " window.webkit.messageHandlers && window.webkit.messageHandlers.quellmora)];"),
            R"(["undefined","undefined"])");
  EXPECT_TRUE(commands_.empty());
}

TEST_F(GtkShellTest, FramesInsideTheAppsPageCanCallNothing) {
  // The app's own origin without its content policy, so that only the shell's own defences act.
  other_.pages["frame"] = frame_probe("http");
  std::string data_frame = "data:text/html," + uri_escaped(frame_probe("data"));
  std::string page =
      "<script>window.__reports = []; addEventListener('message', (e) => __reports.push(e.data));"
      "</script><iframe src=\"" +
      other_.url("frame") +
      "\"></iframe>"
      "<iframe src=\"" +
      data_frame +
      "\"></iframe>"
      "<iframe srcdoc=\"" +
      html_escaped(frame_probe("srcdoc")) +
      "\"></iframe>"
      "<iframe id=\"blank\"></iframe>";
  auto window = open("main", "app://localhost/index.html");
  webkit_web_view_load_html(window->web_view(), page.c_str(), "app://localhost/frames.html");
  ASSERT_TRUE(loaded("main", 2));
  // Frames of another origin, data: and srcdoc frames are refused before they load.
  for (const auto& frame : {other_.url("frame"), data_frame, std::string("about:srcdoc")})
    EXPECT_TRUE(asked_to_navigate(frame)) << frame;
  // A frame that does exist, of the app's own origin, sees neither the bridge nor the handler.
  EXPECT_EQ(run(*window,
                "const frame = document.getElementById('blank').contentWindow;"
                "return [typeof frame.__QUELLMORA__, typeof (frame.webkit &&"
                " frame.webkit.messageHandlers && frame.webkit.messageHandlers.quellmora),"
                " __reports];"),
            R"(["undefined","undefined",[]])");
  // The top frame itself still reaches the core. Only the probes ask for connect_device; the
  // app page that the window showed first may still log its start.
  EXPECT_EQ(run(*window, "return typeof window.__QUELLMORA__;"), R"("object")");
  EXPECT_FALSE(ran("connect_device"));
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

TEST_F(GtkShellTest, AllowedFacilitiesAnswerByTheirTableEntry) {
  auto window = open("main", "app://localhost/index.html");
  const std::pair<const char*, const char*> cases[] = {
      {"'plugin:app|name', {}", R"("Quellmora桌面版")"},
      {"'plugin:window|is_visible', {}", "false"},
      {"'plugin:event|listen', {}",
       R"("invalid args `event` for command `plugin:event|listen`: expected a string")"},
      // Allowed to pages but not built: said so, never answered by another entry.
      {"'plugin:window|inner_position', {}", R"("unknown command plugin:window|inner_position")"},
  };
  for (const auto& [call, expected] : cases) {
    EXPECT_EQ(run(*window, std::string("try { return await window.__QUELLMORA__.invoke(") + call +
                               "); } catch (error) { return error; }"),
              expected)
        << call;
  }
  auto prefers_dark = [] {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return static_cast<bool>(dark);
  };
  for (bool dark : {true, true, false}) {
    run(*window, std::string("await window.__QUELLMORA__.invoke('plugin:app|set_app_theme', ") +
                     "{theme: '" + (dark ? "dark" : "light") + "'}); return true;");
    EXPECT_EQ(prefers_dark(), dark);
  }
}

TEST_F(GtkShellTest, AWindowShownBeforeItsPageHasLoadedAppearsOnceItHas) {
  auto loads = std::make_shared<int>(0);
  auto unopened = [&](const std::string& label) {
    WindowOptions options;
    options.label = label;
    options.url = "app://localhost/index.html?view=floating-settings";
    options.visible = false;
    options.on_page_load = [loads](PageLoad load, const std::string&) {
      if (load == PageLoad::kFinished) ++*loads;
    };
    auto window = std::dynamic_pointer_cast<GtkWebWindow>(*shell_->create_window(options));
    opened_.push_back(window);
    return window;
  };
  auto mapped = [](const GtkWebWindow& window) {
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window.gtk_window())));
  };
  auto shown = unopened("shown");
  auto hidden_again = unopened("hidden-again");
  ASSERT_TRUE(shown->show());
  ASSERT_TRUE(shown->set_focus());
  ASSERT_TRUE(hidden_again->show());
  ASSERT_TRUE(hidden_again->hide());
  EXPECT_FALSE(mapped(*shown)) << "shown before its page";
  EXPECT_TRUE(*shown->is_visible()) << "asked to show is visible to the app";
  EXPECT_FALSE(*hidden_again->is_visible());

  ASSERT_TRUE(spin_until([&] { return *loads == 2; }));
  EXPECT_TRUE(mapped(*shown));
  EXPECT_FALSE(mapped(*hidden_again)) << "hidden before its page had loaded";

  // Once loaded, a window shows at once.
  ASSERT_TRUE(hidden_again->show());
  EXPECT_TRUE(mapped(*hidden_again));
}

TEST_F(GtkShellTest, EventsReachEveryListeningPageOnce) {
  auto listening = open("main", "app://localhost/index.html");
  auto other = open("floating", "app://localhost/index.html?view=floating");
  run(*listening, kListenToHeartRate);
  run(*other, "window.__got = []; return true;");
  shell_->emit("ble://heart-rate", Json{{"bpm", 72}});
  EXPECT_TRUE(spin_until([&] { return run(*listening, "return __got.length;") == "1"; }));
  EXPECT_EQ(run(*listening, "return __got;"), R"([{"bpm":72}])");
  EXPECT_EQ(run(*other, "return __got;"), "[]");
}

TEST_F(GtkShellTest, EventsStopWhenAWindowShowsAnotherOrigin) {
  // A page that imitates both the bridge and its delivery function.
  other_.pages["imitation"] =
      "<script>window.__got = []; window.__QUELLMORA__ = { __dispatch: (e, p) => __got.push(p) };"
      "window.__quellmoraDeliver = (e, p) => __got.push(p);</script>";
  auto moved = open("main", "app://localhost/index.html");
  auto control = open("floating", "app://localhost/index.html?view=floating");
  run(*moved, kListenToHeartRate);
  run(*control, kListenToHeartRate);
  moved->load(other_.url("imitation"));
  ASSERT_TRUE(loaded("main", 2));
  shell_->emit("ble://heart-rate", Json{{"bpm", 72}, {"device_id", "AA:BB"}});
  ASSERT_TRUE(spin_until([&] { return run(*control, "return __got.length;") == "1"; }));
  // Scripts reach one page in the order they were sent: a delivery would have run by now.
  EXPECT_EQ(run(*moved, "return __got;"), "[]");
}

TEST_F(GtkShellTest, AppPagesCarryAContentPolicy) {
  auto window = open("main", "app://localhost/index.html");
  // Each attempt is refused and reported as a violation of the directive that refused it.
  EXPECT_EQ(
      run(*window, R"(
    const violations = new Set();
    document.addEventListener("securitypolicyviolation", (e) => violations.add(e.violatedDirective));
    const inline = document.createElement("script");
    inline.textContent = "window.__inlineRan = true;";
    document.body.append(inline);
    let evalRan = false;
    try { evalRan = eval("true"); } catch { /* refused */ }
    const frame = document.createElement("iframe");
    frame.src = "app://localhost/index.html?view=floating";
    document.body.append(frame);
    const base = document.createElement("base");
    base.href = "https://elsewhere.invalid/";
    document.head.append(base);
    await fetch("https://elsewhere.invalid/").catch(() => undefined);
    const deadline = Date.now() + 10000;
    while (violations.size < 5 && Date.now() < deadline)
      await new Promise((resolve) => setTimeout(resolve, 10));
    return [window.__inlineRan === undefined, evalRan, [...violations].sort()];)"),
      R"([true,false,["base-uri","connect-src","frame-src","script-src","script-src-elem"]])");
  // The policy names the update manifest's host as the one place to fetch from.
  EXPECT_NE(content_security_policy().find("connect-src https://"), std::string::npos);
}

TEST_F(GtkShellTest, TopFrameStaysOnTheAppsOrigin) {
  other_.pages["away"] = "<title>away</title>";
  auto window = open("main", "app://localhost/index.html");
  // Scripts run from here count as the user's doing: a web address goes to the system's opener
  // (which this app's configuration refuses), anything else nowhere.
  testing::internal::CaptureStderr();
  for (const std::string& target :
       {other_.url("away"), std::string("data:text/html,away"), std::string("about:blank")}) {
    run(*window, "window.location.href = " + Json(target).dump() + "; return true;");
    ASSERT_TRUE(asked_to_navigate(target)) << target;
    EXPECT_EQ(*window->url(), "app://localhost/index.html") << target;
  }
  // What reached the opener shows in the log as the opener's refusal of that address.
  std::string said = testing::internal::GetCapturedStderr();
  auto refusal = [](const std::string& url) { return check_openable_url(url, {}).error(); };
  EXPECT_NE(said.find(refusal(other_.url("away"))), std::string::npos) << said;
  EXPECT_EQ(said.find(refusal("data:text/html,away")), std::string::npos) << said;
  EXPECT_EQ(said.find(refusal("about:blank")), std::string::npos) << said;
  // Pages of the app's own origin load as before.
  run(*window, "window.location.href = 'app://localhost/index.html?view=floating'; return true;");
  EXPECT_TRUE(loaded("main", 2));
  EXPECT_EQ(*window->url(), "app://localhost/index.html?view=floating");
}

TEST_F(GtkShellTest, PayloadsNestedTooDeeplyAreRefused) {
  auto window = open("main", "app://localhost/index.html");
  const char* nest =
      "const nest = (depth) => { let value = 0; for (let i = 0; i < depth; ++i) value = [value];"
      " return value; };";
  EXPECT_EQ(
      run(*window,
          std::string(nest) +
              "try { await window.__QUELLMORA__.emit('deep', nest(30000)); return 'sent'; }"
              " catch (error) { return error; }"),
      R"("invalid args `payload` for command `plugin:event|emit`: nested deeper than 64 levels")");
  // The page and its web process carry on; 64 levels still pass, in events and in arguments.
  EXPECT_EQ(
      run(*window,
          std::string(nest) +
              "const echoed = await window.__QUELLMORA__.invoke('echo_args', {value: nest(64)});"
              "return JSON.stringify(echoed.value) === JSON.stringify(nest(64));"),
      "true");
}

TEST_F(GtkShellTest, PagesComeBackWhenTheWebProcessEnds) {
  auto main = open("main", "app://localhost/index.html");
  auto overlay = open("floating", "app://localhost/index.html?view=floating");
  webkit_web_view_terminate_web_process(main->web_view());
  EXPECT_TRUE(loaded("main", 2));
  EXPECT_TRUE(loaded("floating", 2));
  // Both pages have the bridge again and get events once they listen.
  for (auto* window : {main.get(), overlay.get()}) run(*window, kListenToHeartRate);
  shell_->emit("ble://heart-rate", Json{{"bpm", 80}});
  for (auto* window : {main.get(), overlay.get()})
    EXPECT_TRUE(spin_until([&] { return run(*window, "return __got;") == R"([{"bpm":80}])"; }));
  // Each page is loaded again once, not once per view that heard of the process.
  EXPECT_EQ(*finished_loads_.at("main"), 2);
  EXPECT_EQ(*finished_loads_.at("floating"), 2);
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

namespace {

std::vector<std::string> files_in(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// The identifier of a process that has ended.
pid_t ended_process() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

}  // namespace

TEST(LabelIcons, KeepTwoFilesAndClearWhatEndedInstancesLeft) {
  std::string directory = std::filesystem::temp_directory_path() / "quellmora-icons-XXXXXX";
  ASSERT_TRUE(mkdtemp(directory.data()));
  auto own = "heart-rate-" + std::to_string(getpid()) + "-1.png";
  auto ended = "heart-rate-" + std::to_string(ended_process()) + "-7.png";
  for (const auto& name : {own, ended, std::string("notes.txt")})
    std::ofstream(directory + "/" + name) << "x";
  remove_leftover_icons(directory);
  EXPECT_EQ(files_in(directory), (std::vector<std::string>{own, "notes.txt"}));
  std::filesystem::remove(directory + "/" + own);

  {
    LabelIcons icons(directory);
    for (int bpm = 60; bpm < 70; ++bpm) ASSERT_TRUE(icons.icon_for("♥ " + std::to_string(bpm)));
    EXPECT_EQ(files_in(directory).size(), 3u);  // the current icon, the one before, the notes
    // A text seen before comes back in a new file with its own picture, not the last one's.
    auto again = icons.icon_for("♥ 64");
    ASSERT_TRUE(again);
    std::ifstream file(*again, std::ios::binary);
    std::string shown((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(shown, label_png("♥ 64").value());
    EXPECT_NE(shown, label_png("♥ 69").value());
  }
  EXPECT_EQ(files_in(directory), std::vector<std::string>{"notes.txt"});
  std::filesystem::remove_all(directory);
}

TEST(LabelIcons, WithoutARuntimeDirectoryUseAPrivateTemporaryOne) {
  std::string saved = g_getenv("XDG_RUNTIME_DIR") ? g_getenv("XDG_RUNTIME_DIR") : "";
  g_unsetenv("XDG_RUNTIME_DIR");
  auto directory = label_icon_directory();
  if (!saved.empty()) g_setenv("XDG_RUNTIME_DIR", saved.c_str(), TRUE);
  ASSERT_TRUE(directory) << directory.error();
  EXPECT_EQ(directory->rfind(g_get_tmp_dir(), 0), 0u) << *directory;
  struct stat found {};
  ASSERT_EQ(lstat(directory->c_str(), &found), 0);
  EXPECT_EQ(found.st_mode & 0777, 0700u);
}
