#pragma once
// A top-level GTK window holding one WebKit web view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "platform/shell/gtk/relative_pointer.hpp"
#include "platform/shell/held_events.hpp"
#include "platform/shell/layer_drag.hpp"
#include "platform/shell/shell.hpp"

namespace quellmora::shell::gtk {

class GtkWebWindow : public Window {
 public:
  // Takes a reference on both widgets; the window is destroyed by the user or the toolkit only.
  GtkWebWindow(WindowOptions options, GtkWindow* window, WebKitWebView* view);
  ~GtkWebWindow() override;
  GtkWebWindow(const GtkWebWindow&) = delete;
  GtkWebWindow& operator=(const GtkWebWindow&) = delete;

  std::string label() const override { return options_.label; }
  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status set_focus() override;
  Status set_always_on_top(bool on_top) override;
  Status move_to(LogicalPoint outer_top_left) override;
  Result<PhysicalPosition> outer_position() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<double> scale_factor() const override;
  Result<std::optional<Monitor>> current_monitor() const override;
  Result<std::string> url() const override;
  Result<bool> is_visible() const override;
  Status evaluate_script(const std::string& script) override;

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  const WindowOptions& options() const { return options_; }
  bool destroyed() const { return destroyed_; }
  void mark_destroyed() { destroyed_ = true; }

  // A hidden window's page can wait for the shown one, which then starts alone in the shared web
  // process. Showing the window loads it at once.
  void defer_load(std::string url) { deferred_url_ = std::move(url); }
  void load_deferred();
  // The page finished loading: a window asked to show meanwhile appears now.
  void page_loaded();

  // The last button press in the page: a drag the page asks for starts from it, with its time.
  struct Press {
    guint button = 1;
    int x_root = 0;
    int y_root = 0;
    guint32 time = GDK_CURRENT_TIME;
  };
  void remember_press(const GdkEventButton& event) {
    last_press_ = {event.button, static_cast<int>(event.x_root), static_cast<int>(event.y_root),
                   event.time};
    button_down_ = true;
  }
  const std::optional<Press>& last_press() const { return last_press_; }

  // The compositor moves no layer-shell surface: while the button of the page's press is down, the
  // surface follows the pointer by its margins.
  void start_layer_drag();
  void button_released();
  // Loads an address of the shell's own choosing: the navigation policy lets exactly this one
  // through whatever its origin.
  void load(const std::string& url);
  bool is_shell_load(std::string_view url);
  // Loads the window's page anew (its web process ended): a new page listens from scratch.
  void reload_page();
  // A new document replaced the page: it listens to nothing yet.
  void page_committed() {
    listened_events_.clear();
    held_events_.page_restarted();
  }

  // Runs a script in the bridge's world of the page, where pages cannot run code of their own.
  Status run_in_bridge_world(const std::string& script);

  // Events this window's page listens to; others are not delivered to it.
  std::set<std::string, std::less<>>& listened_events() { return listened_events_; }

  // An event the page did not listen to yet: kept while the page starts.
  void hold_event(const std::string& event, const std::string& script);
  // The page listens to `event`: what was held for it is delivered, in order.
  void listen(const std::string& event);

 private:
  Status alive() const;
  // Raised and given the keyboard focus, in its page.
  void present();
  WindowOptions options_;
  GtkWindow* window_;
  WebKitWebView* view_;
  bool destroyed_ = false;
  std::set<std::string, std::less<>> listened_events_;
  HeldEvents held_events_;
  std::optional<std::string> deferred_url_;
  // Until its page has loaded, a window asked to show (and to come forward) waits for it.
  bool page_loaded_ = false;
  bool show_pending_ = false;
  bool focus_pending_ = false;
  std::optional<std::pair<int, int>> layer_position_;
  std::optional<Press> last_press_;  // logical, for a layer-shell surface
  bool button_down_ = false;
  LayerDrag layer_drag_;
  std::unique_ptr<RelativePointer> pointer_motion_;  // while a layer surface is dragged
  void place_while_dragging(DragPoint place);
  std::optional<std::string> shell_load_;
};

}  // namespace quellmora::shell::gtk
