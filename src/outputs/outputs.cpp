/*
 * Runs the outputs on one dedicated thread with its own GLib main context. The public methods wrap
 * their work and post it there, either returning at once or waiting for the result. On that thread
 * a single worker holds the settings, the live state and the open outputs, so it needs no locks.
 * Session updates change the live state first and then go to the text file, OSC and the
 * WebSockets, while settings changes restart only what they must. Output errors are kept as text
 * and reported to the status listener when they change. At the end the worker is destroyed on its
 * own thread before the loop stops.
 */
#include "outputs/outputs.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <optional>
#include <thread>

#include "outputs/live_state.hpp"
#include "outputs/osc_sender.hpp"
#include "outputs/output_settings.hpp"
#include "outputs/style_memory.hpp"
#include "outputs/text_file_output.hpp"
#include "platform/glib/glib_ptr.hpp"
#include "settings/settings_watch.hpp"

namespace quellmora::outputs {
namespace {

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

std::string socket_message(const char* type, const LiveState& state) {
  Json message = {{"type", type}};
  message.update(to_json(state));
  return message.dump();
}

std::string style_message(const Json& style) {
  return Json{{"type", "style"}, {"style", style}}.dump();
}

bool is_connected(const LiveState& state) {
  return state.connection_state == "Subscribed";
}

}  // namespace

// Owns the thread and its GLib main context.
struct Outputs::Loop {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;

  Loop() {
    thread = std::thread([this] {
      // GLib code that attaches its sources to the thread-default context, such as the OSC name
      // look-up, then gets its callbacks on this thread.
      g_main_context_push_thread_default(context);
      g_main_loop_run(loop);
      g_main_context_pop_thread_default(context);
    });
  }
  ~Loop() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
  // Must run before the destructor, since destroying a thread that is still joinable ends the
  // program. The quit is posted because a direct call could come before g_main_loop_run() has
  // begun and be lost.
  void stop() {
    post([this] { g_main_loop_quit(loop); });
    thread.join();
  }
  void post(std::move_only_function<void()> work) {
    using Work = std::move_only_function<void()>;
    // From another thread the work is queued, and work of this equal priority runs in the order
    // posted. On the loop's own thread it runs at once, inside this call.
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<Work*>(data))();
          return G_SOURCE_REMOVE;
        },
        new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
  }
};

// Everything below runs on the outputs' thread only.
struct Outputs::Worker {
  OutputsOptions options;
  OutputSettings settings;
  LiveState live;
  Json style = Json::object();
  std::unique_ptr<HttpServer> server;
  std::optional<std::string> server_error;
  std::optional<TextFileOutput> text_file;
  std::optional<std::string> text_file_error;
  std::unique_ptr<OscSender> osc;
  std::optional<std::string> osc_error;
  bool beat_toggle = false;
  // Set by finish(); from then on apply() and show_session() do nothing.
  bool finished = false;
  std::function<void(const Json&)> status_listener;
  std::optional<std::string> style_error;
  // Declared after options and style_error, which it uses: members are built in this order and
  // destroyed in reverse.
  StyleMemory style_memory{options.store, [this](const Status& outcome) {
                             if (outcome) return note(style_error, outcome);
                             note(style_error, failure("无法保存浮窗样式：" + outcome.error()));
                           }};
  // Last, so they end first: an edit on disk never reaches a worker that is going away.
  settings::SettingsStore::Subscription stored_changes;
  std::unique_ptr<settings::SettingsWatch> watch;

  explicit Worker(OutputsOptions given) : options(std::move(given)) { style = style_memory.load(); }

  std::string browser_source_address() const {
    return "http://127.0.0.1:" + std::to_string(settings.browser_source.port) + "/overlay";
  }

  Json status() const {
    return {
        {"browserSource",
         {{"running", server != nullptr && !server->listener_trouble()},
          {"address", server ? Json(browser_source_address()) : Json(nullptr)},
          {"error", optional_text(server ? server->listener_trouble() : server_error)}}},
        {"textFile", {{"error", optional_text(text_file_error)}}},
        {"osc", {{"error", optional_text(osc_error)}}},
        {"settingsFile", {{"error", settings_file_notice()}}},
    };
  }

  Json settings_file_notice() const {
    std::string notice = options.store->notice();
    // The store's own notice takes precedence; a failure to save the style shows only while there
    // is none.
    if (!notice.empty()) return notice;
    return optional_text(style_error);
  }

  Json state() const { return {{"settings", to_json(settings)}, {"status", status()}}; }

  Result<Json> save_and_apply(const Json& given) {
    // Repaired before saving, so the file, the running outputs and the returned state agree on the
    // same values.
    OutputSettings next = output_settings_from_json(given, options.default_text_file);
    auto saved = options.store->set_section(kSettingsSection, to_json(next));
    if (!saved) return failure("无法保存设置：" + saved.error());
    apply(next);
    return state();
  }

  void report() {
    if (status_listener) status_listener(state());
  }

  // Keeps the error text; reports only when it changed, so a failing output at 50 Hz is one event.
  void note(std::optional<std::string>& slot, const Status& outcome) {
    std::optional<std::string> next;
    if (!outcome) next = outcome.error();
    // Comparing the whole optional catches a changed text as well as a recovery, which empties the
    // slot and is reported once.
    if (next == slot) return;
    slot = std::move(next);
    report();
  }

  ServerContent server_content() {
    // The callbacks read the worker when they are called, so a page that connects later gets the
    // state and style of that moment, the snapshot before the style.
    return {
        .assets = options.assets,
        .snapshot = [this] { return to_json(live).dump(); },
        .greeting =
            [this] {
              return std::vector<std::string>{socket_message("snapshot", live),
                                              style_message(style)};
            },
        .listener_changed = [this] { report(); },
    };
  }

  void apply(const OutputSettings& next) {
    if (finished) return;
    const auto& source = next.browser_source;
    // Both comparisons need the old settings, so they come before the assignment below. An enabled
    // source without a server means the last start failed, and applying even unchanged settings
    // tries again.
    bool restart_server = source != settings.browser_source || (source.enabled && !server);
    bool reopen_osc = next.osc.host != settings.osc.host || next.osc.port != settings.osc.port;
    settings = next;
    if (restart_server) {
      // The old server goes first because the new one may want the same port, as when only
      // allowLan changes.
      server.reset();
      server_error.reset();
      if (source.enabled) {
        auto started = HttpServer::start({source.port, source.allow_lan}, server_content());
        if (started)
          server = std::move(*started);
        else
          server_error = started.error();
      }
    }
    // Reopened on every apply and written straight away, so a new path shows the current value
    // without waiting for the next sample.
    text_file.reset();
    text_file_error.reset();
    if (next.text_file.enabled) {
      text_file.emplace(next.text_file.path);
      write_text();
    }
    // A new prefix or name keeps the sender and its address, because the messages are built from
    // settings.osc each time.
    if (!next.osc.enabled || reopen_osc) osc.reset();
    if (next.osc.enabled && !osc)
      osc = std::make_unique<OscSender>(next.osc.host, next.osc.port,
                                        [this](const Status& outcome) { on_osc_lookup(outcome); });
    osc_error.reset();
    // A sender that was kept may still have a failed look-up, so its error is asked for again; an
    // earlier send error is dropped.
    if (auto usable = osc ? osc->usable() : Status{}; !usable) osc_error = usable.error();
    report();
  }

  // The section as edited on disk, repaired as at start; settings that did not change stay running.
  void take_up_stored() {
    OutputSettings next = output_settings_from_json(options.store->section(kSettingsSection),
                                                    options.default_text_file);
    // Compared after the repair: if port 9770 is in force and the file now says 0, both read as
    // 9770 and nothing restarts.
    if (next != settings) apply(next);
  }

  // Messages went nowhere until the OSC address arrived: the receiver learns the link's state.
  void on_osc_lookup(const Status& outcome) {
    note(osc_error, outcome);
    if (outcome) send_osc(connected_messages(settings.osc, is_connected(live)));
  }

  void write_text() {
    if (text_file) note(text_file_error, text_file->show(text_value(live)));
  }

  void send_osc(const std::vector<OscMessage>& messages) {
    if (osc) note(osc_error, osc->send(messages));
  }

  void show_session(const Json& published) {
    if (finished) return;
    Change change = apply_session(live, published);
    // Nothing the outputs show has changed, so nothing is written or sent and the toggle keeps its
    // value.
    if (change == Change::kNone) return;
    write_text();
    if (change == Change::kSample) {
      // Flips once per sample with a current value, so receivers see a change even when the rate
      // repeats: 72, 72 sends true, then false.
      if (live.bpm) beat_toggle = !beat_toggle;
      send_osc(sample_messages(settings.osc, live, beat_toggle));
    } else {
      // A snapshot sends only the link flag over OSC; the text file and the WebSockets get the new
      // values as well.
      send_osc(connected_messages(settings.osc, is_connected(live)));
    }
    if (server)
      server->broadcast(
          HttpServer::Channel::kState,
          socket_message(change == Change::kSample ? "heart-rate" : "connection-state", live));
  }

  void on_style(Json next) {
    style = next;
    // The style is copied above before this move, since the broadcast and later greetings still
    // need it.
    style_memory.keep(std::move(next));
    if (server) server->broadcast(HttpServer::Channel::kStyle, style_message(style));
  }

  void finish() {
    style_memory.flush();
    // Emptied before the text is written, which is what makes the file say "--".
    live = LiveState{};
    write_text();
    send_osc(connected_messages(settings.osc, false));
    server.reset();  // closes every WebSocket as going away
    // Only blocks later calls; the farewell steps above do not check it.
    finished = true;
  }

  Status open_folder() const {
    auto folder = std::filesystem::path(settings.text_file.path).parent_path();
    std::error_code ignored;
    // The folder may not exist before the first write. A failure here is ignored, and the error
    // reported is the one from GLib.
    std::filesystem::create_directories(folder, ignored);
    GError* raw = nullptr;
    glib::CharsPtr uri(g_filename_to_uri(folder.c_str(), nullptr, &raw));
    // Launched only with a URI: without one, raw already holds an error, and GLib wants an empty
    // one passed in.
    if (uri) g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw);
    glib::ErrorPtr error(raw);
    if (!error) return {};
    return failure("无法打开文件夹：" + glib::error_message(error.get()));
  }
};

Outputs::Outputs(OutputsOptions options)
    : loop_(std::make_unique<Loop>()), worker_(std::make_unique<Worker>(std::move(options))) {}

void Outputs::start() {
  auto stored = worker_->options.store->section(kSettingsSection);
  call([this, stored] {
    worker_->apply(output_settings_from_json(stored, worker_->options.default_text_file));
    follow_settings_file();
  });
}

// On the outputs' thread, so the watch runs on its context.
void Outputs::follow_settings_file() {
  auto& store = *worker_->options.store;
  // Subscribed before the watch starts, so its first edit already finds a listener.
  worker_->stored_changes =
      store.subscribe([this](const settings::SettingsStore::Sections& changed) {
        // Other sections are ignored. post() brings the work to the outputs' thread, whichever
        // thread the store calls from.
        if (std::ranges::find(changed, kSettingsSection) != changed.end())
          post([this] { worker_->take_up_stored(); });
      });
  auto watch = settings::SettingsWatch::start(store);
  if (watch)
    worker_->watch = std::move(*watch);
  else
    std::fprintf(stderr, "[settings] edits on disk are not taken up: %s\n", watch.error().c_str());
}

Outputs::~Outputs() {
  // The server and its sockets belong to the thread's context: end them there.
  call([this] { worker_.reset(); });
  // Comes after the worker has gone, because its removal needs the loop running.
  loop_->stop();
}

void Outputs::post(std::move_only_function<void()> work) {
  // Work queued before the destructor's own step still finds the worker; none is queued after.
  loop_->post([this, work = std::move(work)]() mutable {
    if (worker_) work();
  });
}

template <class F>
auto Outputs::call(F work) -> decltype(work()) {
  using T = decltype(work());
  std::promise<T> done;
  // Capturing by reference works because this frame waits in get() until the work has run. On the
  // outputs' own thread post() runs it in place, so the wait is over at once.
  post([&] {
    if constexpr (std::is_void_v<T>) {
      work();
      done.set_value();
    } else {
      done.set_value(work());
    }
  });
  return done.get_future().get();
}

void Outputs::show_session(const Json& published) {
  // Copied, since the caller goes on without waiting and its JSON may be gone by the time this
  // runs.
  post([this, published] { worker_->show_session(published); });
}

void Outputs::set_style(Json style) {
  post([this, style = std::move(style)]() mutable { worker_->on_style(std::move(style)); });
}

void Outputs::set_status_listener(std::function<void(const Json&)> listener) {
  call([this, &listener] { worker_->status_listener = std::move(listener); });
}

Json Outputs::state() {
  return call([this] { return worker_->state(); });
}

Result<Json> Outputs::apply_settings(const Json& settings) {
  return call([this, &settings] { return worker_->save_and_apply(settings); });
}

void Outputs::finish(std::chrono::milliseconds limit) {
  // Shared, because the wait may time out and return while the posted step is still to come, and
  // that step must still find the promise. call() would wait without a limit.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  post([this, done] {
    worker_->finish();
    done->set_value();
  });
  finished.wait_for(limit);
}

void Outputs::read_state(std::move_only_function<void(Json)> done) {
  // The callback runs on the outputs' thread; the async templates wrap their handler so that it
  // resumes on its own executor.
  post([this, done = std::move(done)]() mutable { done(worker_->state()); });
}

void Outputs::save_and_apply(Json settings, std::move_only_function<void(Result<Json>)> done) {
  post([this, settings = std::move(settings), done = std::move(done)]() mutable {
    done(worker_->save_and_apply(settings));
  });
}

void Outputs::open_folder(std::move_only_function<void(Status)> done) {
  post([this, done = std::move(done)]() mutable { done(worker_->open_folder()); });
}

}  // namespace quellmora::outputs
