/*
 * Owns the app's web views and windows and carries what passes between the pages and the program.
 * A page's call enters at on_script_message, is checked and routed by handle_page_message, and is
 * answered through a Reply that may be called later or from another thread. Events go the other
 * way: emit builds one script, and deliver_event runs or holds it for each window. Signal handlers
 * hold the shell weakly and look windows up by label, so a late signal finds nothing instead of a
 * dead object. Work from other threads reaches GTK through post_to_main.
 */
#include "platform/shell/gtk/gtk_shell.hpp"

#include <future>
#include <thread>

#include "platform/shell/gtk/display_backend.hpp"
#include "platform/shell/gtk/page_script.hpp"
#include "platform/shell/gtk/panel_item.hpp"
#include "platform/shell/gtk/url_opener.hpp"
#include "platform/shell/gtk/web_context.hpp"
#include "platform/shell/page_message.hpp"
#ifdef QUELLMORA_AUTOMATION
#include "platform/shell/gtk/automation.hpp"
#endif

namespace quellmora::shell::gtk {
namespace {

// create_window spells this name again as the detail of the signal it connects; if the two differ,
// no call from a page reaches on_script_message.
constexpr const char* kMessageHandler = "quellmora";

// Set by the shell's constructor and compared in run_on_main, so the shell must be built on the
// thread that runs the GTK loop.
std::thread::id main_thread_id;

// What a web view's signal handlers need: the shell, weakly, and the window's label.
struct ViewBinding {
  // Each handler locks this first and does nothing when the shell is gone; a strong pointer here
  // would let the views keep their own shell alive.
  std::weak_ptr<GtkShell> shell;
  // Looked up again at each signal, so a window that forget_window dropped is simply not found.
  std::string label;
  std::function<void(PageLoad, const std::string&)> on_page_load;
  std::function<bool(const std::string&)> on_navigation;
};

void delete_binding(gpointer data, GClosure*) {
  delete static_cast<ViewBinding*>(data);
}

// Runs the work once: G_SOURCE_REMOVE ends the source, and GLib then calls delete_posted to free
// the function. The function is also freed that way if the source is removed before it ran.
gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

std::string origin_of(const std::string& url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return {};
  auto path_start = url.find_first_of("/?#", scheme_end + 3);
  return url.substr(0, path_start);
}

// Exactly one key is set, so a command that succeeds with null still reads as a success:
// {"ok":null} against {"error":"..."}.
void reply_to_page(WebKitScriptMessageReply* reply, JSCContext* context,
                   const Result<Json>& outcome) {
  Json envelope = Json::object();
  if (outcome)
    envelope["ok"] = *outcome;
  else
    envelope["error"] = outcome.error();
  // Sent as JSON text and parsed in the page, so the page sees the keys in the order written.
  glib::ObjectPtr<JSCValue> value(jsc_value_new_string(context, envelope.dump().c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

// Returning FALSE tells WebKit the message was not handled, which happens when the shell or the
// window is gone. Otherwise it returns TRUE at once, and the answer follows whenever the command
// calls its Reply.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* binding = static_cast<ViewBinding*>(data);
  auto shell = binding->shell.lock();
  if (!shell) return FALSE;
  auto window = std::dynamic_pointer_cast<GtkWebWindow>(shell->find_window(binding->label));
  if (!window) return FALSE;

  // The bridge world sends the call as JSON text: the page's values are never walked here.
  std::string json_text;
  // A message that is not a string goes on as empty text, so the page still gets its answer
  // through the usual path.
  if (jsc_value_is_string(message)) {
    glib::CharsPtr text(jsc_value_to_string(message));
    json_text = text ? text.get() : "";
  }

  // The reply object and its script context stay alive until the command answers.
  webkit_script_message_reply_ref(reply);
  JSCContext* context = jsc_value_get_context(message);
  g_object_ref(context);
  // A Reply can be copied, and all copies share this flag: the first answer wins and later ones
  // are dropped, so the two references taken above are released once. It is atomic because answers
  // may come from different threads.
  auto replied = std::make_shared<std::atomic<bool>>(false);
  Reply answer = [weak = binding->shell, reply, context, replied](Result<Json> outcome) {
    if (replied->exchange(true)) return;
    auto deliver = [reply, context, outcome = std::move(outcome)] {
      reply_to_page(reply, context, outcome);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    // Goes through the main loop even when the answer is given on the main thread, since WebKit
    // and script objects may only be touched there.
    if (auto shell = weak.lock()) shell->post_to_main(std::move(deliver));
  };
  shell->handle_page_message(*window, json_text, std::move(answer));
  return TRUE;
}

// The shell's own bookkeeping runs before the window's page-load hook, so the hook sees a finished
// page already recorded as loaded.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* binding = static_cast<ViewBinding*>(data);
  if (event == WEBKIT_LOAD_COMMITTED)
    if (auto shell = binding->shell.lock()) shell->page_committed(binding->label);
  if (event == WEBKIT_LOAD_FINISHED)
    if (auto shell = binding->shell.lock()) shell->page_finished(binding->label);
  if (!binding->on_page_load) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_STARTED)
    binding->on_page_load(PageLoad::kStarted, uri ? uri : "");
  else if (event == WEBKIT_LOAD_FINISHED)
    binding->on_page_load(PageLoad::kFinished, uri ? uri : "");
}

// Returns FALSE to leave a decision to WebKit, as for responses, and TRUE once it has settled a
// navigation or a new-window request itself.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* binding = static_cast<ViewBinding*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto shell = binding->shell.lock();
  if (!shell) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri_text = webkit_uri_request_get_uri(request);
  std::string uri = uri_text ? uri_text : "";
  // The window's own hook hears of every attempt, refused ones included.
  bool hook_allows = !binding->on_navigation || binding->on_navigation(uri);
  // A request for a new window is refused even for the app's own pages; only a navigation in place
  // can pass.
  bool allowed = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && hook_allows &&
                 shell->may_navigate(binding->label, uri);
  if (allowed) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
    // A web address the user followed belongs in the browser; a page alone opens nothing.
    if (webkit_navigation_action_is_user_gesture(action)) shell->open_elsewhere(uri);
  }
  return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* binding = static_cast<ViewBinding*>(data);
  if (auto shell = binding->shell.lock()) shell->web_process_ended(reason);
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* binding = static_cast<ViewBinding*>(data);
  if (auto shell = binding->shell.lock()) shell->forget_window(binding->label);
}

std::shared_ptr<GtkWebWindow> bound_window(const ViewBinding& binding) {
  auto shell = binding.shell.lock();
  return shell ? std::dynamic_pointer_cast<GtkWebWindow>(shell->find_window(binding.label))
               : nullptr;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  // GTK reports a double click as an extra event of another type, which must not replace the press
  // a drag starts from.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  if (auto window = bound_window(*static_cast<ViewBinding*>(data))) window->remember_press(*event);
  return FALSE;  // the page gets the press as usual
}

gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  if (auto window = bound_window(*static_cast<ViewBinding*>(data))) window->button_released();
  return FALSE;
}

// Into the page's own world, or into `world` where pages cannot run code.
void add_script(WebKitUserContentManager* manager, const std::string& source,
                const char* world = nullptr) {
  // Scripts go into the top frame only, so embedded frames get no bridge, and at document start,
  // so they run before the page's own scripts.
  auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  WebKitUserScript* script =
      world
          ? webkit_user_script_new_for_world(source.c_str(), frames, time, world, nullptr, nullptr)
          : webkit_user_script_new(source.c_str(), frames, time, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// Must run before the window is realized: the visual and the layer surface can no longer be chosen
// after that.
void apply_window_options(GtkWindow* window, WebKitWebView* view, const WindowOptions& options) {
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_decorated(window, options.decorations);
  gtk_window_set_keep_above(window, options.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, options.skip_taskbar);
  // Transparency needs all three steps: a visual with an alpha channel, a window whose background
  // GTK does not paint, and a web view with a clear background. On a screen without such a visual
  // the first step is skipped.
  if (options.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
      gtk_widget_set_visual(GTK_WIDGET(window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  int width = static_cast<int>(options.width);
  int height = static_cast<int>(options.height);
  if (options.resizable) {
    gtk_window_set_default_size(window, width, height);
    GdkGeometry hints{};
    // An unset minimum becomes one pixel.
    hints.min_width = static_cast<int>(options.min_width.value_or(1));
    hints.min_height = static_cast<int>(options.min_height.value_or(1));
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  } else {
    // A fixed window takes exactly the size its content asks for.
    gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
    gtk_window_set_resizable(window, FALSE);
  }
  // Where GTK cannot keep a window above the others, the compositor's layer shell can.
  if (options.always_on_top && layer_shell_available()) make_layer_surface(window);
  gtk_window_set_focus_on_map(window, options.focused);
}

}  // namespace

GtkShell::GtkShell(ShellConfig config, AppHandlers handlers, GtkApplication* application)
    : config_(std::move(config)), handlers_(std::move(handlers)), application_(application) {
  main_thread_id = std::this_thread::get_id();
  context_.reset(create_web_context(config_.identifier.empty() ? "quellmora" : config_.identifier));
  // The one origin whose pages may send commands, receive events and be navigated to freely: the
  // built-in one, or the development server's when that is configured.
  origin_ = config_.dev_server_url.empty() ? kAppOrigin : origin_of(config_.dev_server_url);
#ifdef QUELLMORA_AUTOMATION
  // The shell lives as long as the process.
  accept_automation(context_.get(), config_.product_name, config_.version,
                    [this] { return first_live_view(); });
#endif
  // Read before any page can change it: the set_app_theme facility writes the same GTK property
  // and falls back to this value when the theme is neither "dark" nor "light".
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
               &system_prefers_dark_, nullptr);
  // The shell lives as long as the process, so the watch's callback may hold `this`.
  panel_host_ = std::make_unique<PanelHostWatch>([this](bool) {
    if (handlers_.on_desktop_change) handlers_.on_desktop_change(*this);
  });
}

GtkShell::~GtkShell() = default;

// Returns a view that is not yet in a window or the table; create_window does both. Scripts are
// added in the order they must run, the bridge before the window's own start script.
WebKitWebView* GtkShell::new_web_view(const WindowOptions& options) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // A fresh token for each view, handed to both bridge scripts of that view and to no other.
  glib::CharsPtr token(g_uuid_string_random());
  BridgeConfig bridge{options.label, origin_, config_.opener_schemes, token.get()};
  add_script(manager, page_bridge_script(bridge));
  add_script(manager, bridge_world_script(bridge), kBridgeWorld);
  if (!options.start_script.empty()) add_script(manager, options.start_script);
  // Registered in the bridge world alone, so code in the page's own world has no such handler to
  // call.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandler,
                                                                         kBridgeWorld);
  // Views related to a live one share its web process: one process for every window.
  WebKitWebView* related = nullptr;
  // Whichever live view comes last in the table will do, since they all share the same process.
  for (const auto& [label, window] : windows_)
    if (!window->destroyed()) related = window->web_view();
  // Under automation the first view is created controlled; related views inherit it.
  gboolean automated = FALSE;
#ifdef QUELLMORA_AUTOMATION
  automated = automation_requested();
#endif
  // A related view takes its web context from the view it is related to, so the context and the
  // automation flag are passed for the first view only.
  GObject* view = related
                      ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                              "user-content-manager", manager, nullptr))
                      : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                              "user-content-manager", manager,
                                              "is-controlled-by-automation", automated, nullptr));
  // The view holds its own reference to the manager by now.
  g_object_unref(manager);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Pages are painted in place, transparent ones included: GL compositing keeps a GL context and
  // layer buffers per page and, on a software GL, costs several times the CPU per frame.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return WEBKIT_WEB_VIEW(view);
}

// Fails without side effects when the label is taken. The order matters: the record enters the
// table before signals are connected and the page loads, because the handlers find the window
// there by its label.
Result<WindowPtr> GtkShell::create_window(const WindowOptions& options) {
  if (auto existing = find_window(options.label))
    return failure("a window labelled \"" + options.label + "\" already exists");
  WebKitWebView* view = new_web_view(options);
  GtkWidget* widget = gtk_application_window_new(application_);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  apply_window_options(window, view, options);

  auto record = std::make_shared<GtkWebWindow>(options, window, view);
  windows_[options.label] = record;
  if (options.position) (void)record->move_to(*options.position);
  // Closing then only hides the window and keeps its page; GTK's default would destroy it, and
  // on_window_destroy would drop the record.
  if (options.hide_on_close)
    g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);

  // Makes a new binding for each connection, because each connection frees its own through
  // delete_binding; sharing one would free it several times.
  auto binding = [&] {
    return new ViewBinding{weak_from_this(), options.label, options.on_page_load,
                           options.on_navigation};
  };
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  g_signal_connect_data(manager, "script-message-with-reply-received::quellmora",
                        G_CALLBACK(on_script_message), binding(), delete_binding, GConnectFlags{});
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), binding(),
                        delete_binding, GConnectFlags{});
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), binding(),
                        delete_binding, GConnectFlags{});
  g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                        binding(), delete_binding, GConnectFlags{});
  g_signal_connect_data(window, "destroy", G_CALLBACK(on_window_destroy), binding(), delete_binding,
                        GConnectFlags{});
  g_signal_connect_data(view, "button-press-event", G_CALLBACK(on_button_press), binding(),
                        delete_binding, GConnectFlags{});
  // Only layer surfaces are dragged by the window's own code (start_layer_drag), so only they need
  // to hear of the release; elsewhere the window manager ends the drag.
  if (is_layer_surface(window))
    g_signal_connect_data(view, "button-release-event", G_CALLBACK(on_button_release), binding(),
                          delete_binding, GConnectFlags{});

  load_page(*record, options);
  if (options.visible) {
    gtk_widget_show_all(widget);
    if (options.focused) gtk_window_present(window);
  } else {
    // The view is shown inside its hidden window, so showing the window later is enough to reveal
    // the page.
    gtk_widget_show(GTK_WIDGET(view));
  }
  return WindowPtr(record);
}

// The three pages share one web process: a hidden page that starts at the same time delays the
// shown page's first paint by as much as its own start costs.
constexpr guint kDeferredPagesGrace = 200;   // ms after the shown page's load
// Counted from the moment the shown page starts loading. If that page finishes at 900 ms the
// hidden ones load at about 1100 ms; if it never finishes, at about 3000 ms.
constexpr guint kDeferredPagesLimit = 3000;  // ms at most, whatever the shown page does

// The first visible window becomes the awaited page, and hidden windows created after it wait for
// it. A hidden window created before any visible one loads at once, as do further visible windows
// and every window once the pages have settled.
void GtkShell::load_page(GtkWebWindow& window, const WindowOptions& options) {
  if (options.visible && !pages_settled_ && awaited_page_.empty()) {
    awaited_page_ = options.label;
    run_after(kDeferredPagesLimit, [this] { load_deferred_pages("at the time limit"); });
  }
  if (!options.visible && !pages_settled_ && !awaited_page_.empty()) {
    window.defer_load(options.url);
    return;
  }
  window.load(options.url);
}

void GtkShell::page_finished(const std::string& label) {
  if (auto found = windows_.find(label); found != windows_.end()) found->second->page_loaded();
  if (!pages_settled_ && awaited_page_ == label)
    run_after(kDeferredPagesGrace, [this] { load_deferred_pages("after the shown page"); });
}

// Both the time limit and the grace timer may call this; the first one does the work and the other
// returns here.
void GtkShell::load_deferred_pages(const char* reason) {
  if (pages_settled_) return;
  g_printerr("[shell] hidden pages load %s\n", reason);
  pages_settled_ = true;  // later windows load at once
  for (const auto& [label, window] : windows_) window->load_deferred();
}

// Runs the work on the main loop, and only if the shell still exists then, which is why callers
// may capture a plain `this`.
void GtkShell::run_after(guint milliseconds, std::function<void()> work) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, run_posted,
                     new std::function<void()>([weak = weak_from_this(), work = std::move(work)] {
                       if (weak.lock()) work();
                     }),
                     delete_posted);
}

// Prefers the window labelled "main", then the first live one in table order; null when there is
// none.
WebKitWebView* GtkShell::first_live_view() const {
  if (auto main = windows_.find("main"); main != windows_.end()) return main->second->web_view();
  for (const auto& [label, window] : windows_)
    if (!window->destroyed()) return window->web_view();
  return nullptr;
}

WindowPtr GtkShell::find_window(std::string_view label) const {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

void GtkShell::forget_window(const std::string& label) {
  auto found = windows_.find(label);
  if (found == windows_.end()) return;
  // Marked before it leaves the table, because other holders of the shared record may outlive the
  // entry and need to see that the window is gone.
  found->second->mark_destroyed();
  windows_.erase(found);
}

// A failed creation stores nothing. A second item with the same id takes the first one's place in
// the table.
Result<PanelItemPtr> GtkShell::create_panel_item(const PanelItemOptions& options) {
  auto item = make_panel_item(options, [weak = weak_from_this()](const std::string& id) {
    auto shell = weak.lock();
    if (shell && shell->handlers_.on_menu) shell->handlers_.on_menu(*shell, id);
  });
  if (!item) return item;
  panel_items_[options.id] = *item;
  return item;
}

PanelItemPtr GtkShell::find_panel_item(std::string_view id) const {
  auto found = panel_items_.find(id);
  return found == panel_items_.end() ? nullptr : found->second;
}

std::string GtkShell::app_view_url(std::string_view view) const {
  std::string query = "view=" + std::string(view);
  if (config_.dev_server_url.empty()) return std::string(kAppOrigin) + "/index.html?" + query;
  // The development URL loses its own query and fragment, so "/app?x=1#top" with the view "map"
  // becomes "/app?view=map". The view's name is inserted as it is, without escaping.
  std::string base = config_.dev_server_url.substr(0, config_.dev_server_url.find_first_of("?#"));
  return base + "?" + query;
}

std::string GtkShell::describe_url(const std::string& url) const {
  // Compares with the built-in origin, not origin_, so pages of a development server are described
  // as external.
  if (url.rfind(std::string(kAppOrigin) + "/", 0) == 0) return "App(" + url.substr(16) + ")";
  return "External(" + url + ")";
}

void GtkShell::emit(std::string_view event, const Json& payload) {
  // Serialised once, here, whatever the number of pages.
  std::string name(event);
  // Text from radio devices may not be valid UTF-8: it is replaced rather than thrown over.
  std::string script =
      event_dispatch_script(name, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
  // Delivery is always posted, so it happens after emit returns, even on the main thread, and
  // callers on other threads never touch the window table.
  post_to_main([weak = weak_from_this(), name = std::move(name), script = std::move(script)] {
    if (auto shell = weak.lock()) shell->deliver_event(name, script);
  });
}

void GtkShell::deliver_event(const std::string& event, const std::string& script) {
  for (const auto& [label, window] : windows_) {
    // A window that shows another origin gets nothing, not even later.
    auto page = window->url();
    // Checked at each delivery, since a window's page can change between two events.
    if (!page || !is_own_page(*page)) continue;
    if (window->listened_events().contains(event))
      window->run_in_bridge_world(script);
    else
      window->hold_event(event, script);
  }
}

void GtkShell::page_committed(const std::string& label) {
  if (auto window = windows_.find(label); window != windows_.end())
    window->second->page_committed();
}

// An address the shell itself loaded passes even from another origin; everything else must be the
// app's own page.
bool GtkShell::may_navigate(const std::string& label, const std::string& uri) {
  auto window = windows_.find(label);
  if (window != windows_.end() && window->second->is_shell_load(uri)) return true;
  return is_own_page(uri);
}

void GtkShell::open_elsewhere(const std::string& uri) {
  if (!check_openable_url(uri, {"http", "https"})) return;
  std::vector<std::string> web_schemes;
  // Narrows the configured schemes to web ones: with "https" and "mailto" configured, a followed
  // link may open an https address, while mailto stays available to the open_url facility only.
  for (const auto& scheme : config_.opener_schemes)
    if (scheme == "http" || scheme == "https") web_schemes.push_back(scheme);
  open_url(uri, web_schemes, [uri](Result<Json> outcome) {
    if (!outcome)
      g_printerr("[shell] could not open %s: %s\n", uri.c_str(), outcome.error().c_str());
  });
}

void GtkShell::web_process_ended(WebKitWebProcessTerminationReason reason) {
  // Every view gets the signal of the one shared process: the pages are reloaded once.
  if (reload_pending_) return;
  // Further signals that arrive before the posted work runs stop at this flag. The work clears it
  // before reloading, so a process that ends again later is handled anew.
  reload_pending_ = true;
  const char* cause = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                           : "was ended";
  g_printerr("[shell] the web process %s; reloading every window's page\n", cause);
  post_to_main([weak = weak_from_this()] {
    auto shell = weak.lock();
    if (!shell) return;
    shell->reload_pending_ = false;
    for (const auto& [label, window] : shell->windows_) window->reload_page();
  });
}

void GtkShell::notify(const Notification& notification) {
  // The notification is copied into the work, so the caller's may go away, and the sender runs on
  // the main thread as it requires.
  post_to_main(
      [this, notification] { notifications_.send(G_APPLICATION(application_), notification); });
}

// May be called from any thread. The default priority is higher than an idle source usually has,
// so posted work does not wait behind redraws.
void GtkShell::post_to_main(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)),
                  delete_posted);
}

// Blocks until the work is done. On the main thread it calls the work directly, since waiting
// there for the loop would never end.
void GtkShell::run_on_main(std::function<void()> work) {
  if (std::this_thread::get_id() == main_thread_id) {
    work();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  // Capturing by reference is sound only because the caller waits below until the promise is set.
  // The caller must not hold a lock that the main thread needs meanwhile.
  post_to_main([&] {
    work();
    done.set_value();
  });
  finished.wait();
}

DesktopSupport GtkShell::desktop_support() const {
  // The pointer is still null while the constructor builds the watch, so a question asked from the
  // callback at that point reads as no panel host.
  return {.panel_host = panel_host_ && panel_host_->present(),
          .keep_above = !on_wayland() || layer_shell_available()};
}

std::string GtkShell::user_config_dir() const {
  return g_get_user_config_dir();
}

std::string GtkShell::program_path() const {
  // The link names the running executable wherever it was started from; if it cannot be read, the
  // configured program name stands in.
  glib::CharsPtr path(g_file_read_link("/proc/self/exe", nullptr));
  return path ? path.get() : config_.program_name;
}

void GtkShell::quit() {
  g_application_quit(G_APPLICATION(application_));
}

bool GtkShell::is_own_page(const std::string& uri) const {
  // Whole origins are compared, so a host that merely begins with the app's own does not pass.
  return origin_of(uri) == origin_;
}

// Each path ends in a reply or hands the reply on, so the page's call does not stay open. The
// origin is checked for every message because the window may have moved to another page since the
// last.
void GtkShell::handle_page_message(GtkWebWindow& window, const std::string& message, Reply reply) {
  auto page = window.url();
  if (!page || !is_own_page(*page)) {
    reply(failure("commands are only available to the application's own pages"));
    return;
  }
  auto parsed = parse_page_message(message, window.label());
  if (!parsed) {
    reply(failure(parsed.error()));
    return;
  }
  CommandCall call = std::move(*parsed);
  // The prefix decides the route: such names go to the shell's facilities, which have their own
  // list of allowed names, and all others to the application's handler.
  if (call.name.rfind("plugin:", 0) == 0) {
    run_facility(window, call, reply);
    return;
  }
  if (handlers_.on_command)
    handlers_.on_command(*this, std::move(call), std::move(reply));
  else
    reply(failure("command " + call.name + " not found"));
}

}  // namespace quellmora::shell::gtk
