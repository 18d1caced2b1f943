/*
 * Keeps one GTK window and its web view behind calls that fail once the window is marked
 * destroyed. Showing starts any deferred load and then waits: until page_loaded() arrives, show()
 * and set_focus() only record the request, and page_loaded() carries it out. Positions go through
 * GTK or, for a layer surface, through margins remembered in layer_position_, which dragging and
 * outer_position() also rely on. Events are held until the page listens, then run as scripts in
 * the bridge's world.
 */
#include "platform/shell/gtk/gtk_window.hpp"

#include <cmath>

#include "platform/shell/gtk/display_backend.hpp"
#include "platform/shell/gtk/page_script.hpp"

namespace quellmora::shell::gtk {
GtkWebWindow::GtkWebWindow(WindowOptions options, GtkWindow* window, WebKitWebView* view)
    : options_(std::move(options)), window_(window), view_(view) {
  // The references keep both pointers valid after the toolkit destroys the widgets, so a late call
  // can still be answered by the destroyed_ flag.
  g_object_ref(window_);
  g_object_ref(view_);
}

GtkWebWindow::~GtkWebWindow() {
  g_object_unref(view_);
  g_object_unref(window_);
}

Status GtkWebWindow::alive() const {
  if (destroyed_) return failure("window \"" + options_.label + "\" has been closed");
  return {};
}

void GtkWebWindow::load(const std::string& url) {
  // Recorded before the load starts, so the address is already known when is_shell_load() is asked
  // about it.
  shell_load_ = url;
  webkit_web_view_load_uri(view_, url.c_str());
}

// A match uses the permission up: asking again for the same address gives false until the next
// load(). An address that differs leaves it in place.
bool GtkWebWindow::is_shell_load(std::string_view url) {
  if (!shell_load_ || *shell_load_ != url) return false;
  shell_load_.reset();
  return true;
}

void GtkWebWindow::load_deferred() {
  // With nothing deferred this does nothing, so show() can call it every time.
  if (!deferred_url_ || destroyed_) return;
  load(*deferred_url_);
  deferred_url_.reset();
}

void GtkWebWindow::reload_page() {
  // A page still deferred has not started, so there is nothing to replace; load_deferred() will
  // start it later.
  if (destroyed_ || deferred_url_) return;
  listened_events_.clear();
  held_events_.clear();  // they were the ended page's; the new one is held for afresh
  load(options_.url);
}

// A window shows once its page has loaded: the user never sees it empty, and no page starts
// loading as its window appears (the shared web process has crashed doing both at once).
Status GtkWebWindow::show() {
  if (auto status = alive(); !status) return status;
  load_deferred();
  if (!page_loaded_) {
    show_pending_ = true;
    return {};
  }
  gtk_widget_show_all(GTK_WIDGET(window_));
  return {};
}

Status GtkWebWindow::hide() {
  if (auto status = alive(); !status) return status;
  // Without this, a page that finishes loading later would bring the hidden window back.
  show_pending_ = focus_pending_ = false;
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

void GtkWebWindow::page_loaded() {
  // Set even when no show is pending, so that a later show() takes effect at once.
  page_loaded_ = true;
  if (destroyed_ || !show_pending_) return;
  show_pending_ = false;
  gtk_widget_show_all(GTK_WIDGET(window_));
  if (std::exchange(focus_pending_, false)) present();
}

void GtkWebWindow::present() {
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

Status GtkWebWindow::unminimize() {
  if (auto status = alive(); !status) return status;
  gtk_window_deiconify(window_);
  return {};
}

Status GtkWebWindow::set_focus() {
  if (auto status = alive(); !status) return status;
  if (show_pending_) {
    focus_pending_ = true;  // presenting would show it before its page
    return {};
  }
  present();
  return {};
}

Status GtkWebWindow::set_always_on_top(bool on_top) {
  if (auto status = alive(); !status) return status;
  gtk_window_set_keep_above(window_, on_top);
  return {};
}

Status GtkWebWindow::move_to(LogicalPoint outer_top_left) {
  if (auto status = alive(); !status) return status;
  // Rounds to the nearest whole unit, halves away from zero: 10.5 becomes 11 and -10.5 becomes
  // -11.
  int x = static_cast<int>(std::lround(outer_top_left.x));
  int y = static_cast<int>(std::lround(outer_top_left.y));
  if (is_layer_surface(window_)) {
    place_layer_surface(window_, x, y);
    layer_position_ = {x, y};
  } else {
    gtk_window_move(window_, x, y);
  }
  return {};
}

void GtkWebWindow::start_layer_drag() {
  // Only a release ends the drag, so a request that arrives after the button went up must not
  // start one.
  if (!button_down_ || destroyed_) return;
  // A surface that was never placed starts from 0, 0. Later motion arrives as relative steps, so
  // the start must match the margins in use.
  auto [x, y] = layer_position_.value_or(std::pair{0, 0});
  layer_drag_.start({x, y});
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  pointer_motion_ = RelativePointer::watch(display, [this](double dx, double dy) {
    if (auto place = layer_drag_.pointer_moved(dx, dy)) place_while_dragging(*place);
  });
}

void GtkWebWindow::button_released() {
  button_down_ = false;
  layer_drag_.end();
  pointer_motion_.reset();
}

void GtkWebWindow::place_while_dragging(DragPoint place) {
  if (destroyed_) return;
  place_layer_surface(window_, place.x, place.y);
  layer_position_ = {place.x, place.y};
}

Result<double> GtkWebWindow::scale_factor() const {
  if (auto status = alive(); !status) return failure(status.error());
  return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}

Result<PhysicalPosition> GtkWebWindow::outer_position() const {
  if (auto status = alive(); !status) return failure(status.error());
  int x = 0, y = 0;
  if (layer_position_)
    std::tie(x, y) = *layer_position_;  // placed by margins; the toolkit knows no position
  else
    gtk_window_get_position(window_, &x, &y);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  // Logical units become physical pixels: 100, 50 at scale 2 gives 200, 100.
  return PhysicalPosition{x * scale, y * scale};
}

Result<PhysicalSize> GtkWebWindow::outer_size() const {
  if (auto status = alive(); !status) return failure(status.error());
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  int width = 0, height = 0;
  // Frame extents include the window manager's decorations but need a realized window on screen;
  // otherwise GTK's own size, without decorations, stands in.
  if (gdk_window && gtk_widget_get_visible(GTK_WIDGET(window_))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    width = frame.width;
    height = frame.height;
  } else {
    gtk_window_get_size(window_, &width, &height);
  }
  return PhysicalSize{static_cast<std::uint32_t>(width * scale),
                      static_cast<std::uint32_t>(height * scale)};
}

Result<std::optional<Monitor>> GtkWebWindow::current_monitor() const {
  if (auto status = alive(); !status) return failure(status.error());
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor = nullptr;
  // Before the window is realized it has no GdkWindow, so the monitor is looked up by position
  // instead.
  if (gdk_window) {
    monitor = gdk_display_get_monitor_at_window(display, gdk_window);
  } else {
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    monitor = gdk_display_get_monitor_at_point(display, x, y);
  }
  // Finding no monitor is a success with an empty value; failure is kept for a closed window.
  if (!monitor) return std::optional<Monitor>{};
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  return std::optional<Monitor>{Monitor{.position = {area.x * scale, area.y * scale},
                                        .size = {static_cast<std::uint32_t>(area.width * scale),
                                                 static_cast<std::uint32_t>(area.height * scale)},
                                        .scale_factor = static_cast<double>(scale)}};
}

Result<std::string> GtkWebWindow::url() const {
  if (auto status = alive(); !status) return failure(status.error());
  // The view has not been given this address yet, so it could not report it.
  if (deferred_url_) return *deferred_url_;
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri) return failure("the page has no address yet");
  return std::string(uri);
}

Result<bool> GtkWebWindow::is_visible() const {
  if (auto status = alive(); !status) return failure(status.error());
  // A window waiting for its page counts as visible, so a caller sees true right after show().
  return show_pending_ || gtk_widget_get_visible(GTK_WIDGET(window_));
}

Status GtkWebWindow::evaluate_script(const std::string& script) {
  if (auto status = alive(); !status) return status;
  // The null world name selects the page's own world. With no callback, success means only that
  // the script was handed over; its errors and result are not reported.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

Status GtkWebWindow::run_in_bridge_world(const std::string& script) {
  if (auto status = alive(); !status) return status;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
  return {};
}

void GtkWebWindow::hold_event(const std::string& event, const std::string& script) {
  // The steady clock keeps the age of held events independent of changes to the system time.
  held_events_.hold(event, script, std::chrono::steady_clock::now());
}

void GtkWebWindow::listen(const std::string& event) {
  // A repeated request stops here, so held scripts are not asked for twice. Clearing the set on a
  // new document or reload lets the new page register again.
  if (!listened_events_.insert(event).second) return;
  for (const auto& script : held_events_.listen(event, std::chrono::steady_clock::now()))
    run_in_bridge_world(script);
}

}  // namespace quellmora::shell::gtk
