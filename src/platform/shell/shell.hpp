#pragma once
// The desktop shell interface: windows with a web view, the panel item, the event bus to
// every page, and the main thread. The shell parts (src/shell) and the application (src/lib) are
// written against it; gtk/ implements it on GTK 3 + WebKitGTK 4.1 + Ayatana AppIndicator and
// test/ in process for tests. Window and panel item operations run on the main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace quellmora::shell {

using Json = nlohmann::ordered_json;

enum class PageLoad { kStarted, kFinished };

struct LogicalPoint {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPoint&) const = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Monitor {
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1;
};

struct WindowOptions {
  std::string label;
  std::string title;
  std::string url;  // what the web view loads
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<LogicalPoint> position;  // outer top-left; none lets the platform place it
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool visible = true;
  bool focused = true;
  // Closing the window only hides it; its page and state live on.
  bool hide_on_close = false;
  // Runs in every page load before the page's own scripts.
  std::string start_script;
  std::function<void(PageLoad, const std::string& url)> on_page_load;
  // Called before every navigation of the page; false blocks it.
  std::function<bool(const std::string& url)> on_navigation;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_always_on_top(bool on_top) = 0;
  virtual Status move_to(LogicalPoint outer_top_left) = 0;
  virtual Result<PhysicalPosition> outer_position() const = 0;
  virtual Result<PhysicalSize> outer_size() const = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual Result<std::optional<Monitor>> current_monitor() const = 0;
  virtual Result<std::string> url() const = 0;
  virtual Result<bool> is_visible() const = 0;
  // Runs a script in the window's page; its outcome is not reported back.
  virtual Status evaluate_script(const std::string& script) = 0;
};

using WindowPtr = std::shared_ptr<Window>;

struct MenuEntry {
  std::string id;
  std::string text;
};

struct PanelItemOptions {
  std::string id;
  std::string icon_name;  // the themed icon where no icon is drawn with the title
  std::string title;
  std::string tooltip;
  std::vector<MenuEntry> menu;
};

class PanelItem {
 public:
  virtual ~PanelItem() = default;
  virtual Status set_title(const std::string& title) = 0;
  virtual Status set_tooltip(const std::string& tooltip) = 0;
  // Both, each tried whatever the other's outcome; an item that shows them together changes once.
  virtual Status set_text(const std::string& title, const std::string& tooltip) {
    auto titled = set_title(title);
    auto described = set_tooltip(tooltip);
    return titled ? described : titled;
  }
  virtual Status set_visible(bool visible) = 0;
};

using PanelItemPtr = std::shared_ptr<PanelItem>;

// What the desktop session offers the application; it may change while the application runs.
struct DesktopSupport {
  bool panel_host = true;  // a StatusNotifierItem host shows panel items
  bool keep_above = true;  // windows asked to stay on top do stay on top
  bool operator==(const DesktopSupport&) const = default;
};

// A desktop notification. One with the id of a notification still shown replaces it.
struct Notification {
  std::string id;
  std::string title;
  std::string body;
  bool urgent = false;
  // Plays the desktop's warning sound with it.
  bool sound = false;
  bool operator==(const Notification&) const = default;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Main thread only.
  virtual Result<WindowPtr> create_window(const WindowOptions& options) = 0;
  virtual WindowPtr find_window(std::string_view label) const = 0;
  virtual Result<PanelItemPtr> create_panel_item(const PanelItemOptions& options) = 0;
  virtual PanelItemPtr find_panel_item(std::string_view id) const = 0;
  // The address a window of `view` loads ("index.html?view=<view>" of the app's pages).
  virtual std::string app_view_url(std::string_view view) const = 0;
  // The readable form of an address in diagnostic lines (embedded page or external address).
  virtual std::string describe_url(const std::string& url) const = 0;
  virtual DesktopSupport desktop_support() const = 0;
  // The user's configuration folder (XDG) and the running program's own path.
  virtual std::string user_config_dir() const = 0;
  virtual std::string program_path() const = 0;
  // Ends the event loop; the process then exits with status 0.
  virtual void quit() = 0;

  // Any thread.
  // Sends an event to every page; fire-and-forget.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Shows a desktop notification; fire-and-forget.
  virtual void notify(const Notification& notification) = 0;
  virtual void post_to_main(std::function<void()> work) = 0;
  // Runs `work` on the main thread and returns when it has run (at once on the main thread).
  virtual void run_on_main(std::function<void()> work) = 0;
};

// A command call from a page: its name, its JSON arguments and the calling window's label.
struct CommandCall {
  std::string name;
  Json args;
  std::string window_label;
};

// Replies exactly once; callable from any thread.
using Reply = std::function<void(Result<Json>)>;

// What the application hands the shell when it starts.
struct AppHandlers {
  // Every click on a menu entry of the application, by the entry's identifier.
  std::function<void(Shell&, const std::string& menu_id)> on_menu;
  // Called once on the main thread after the configured windows exist.
  std::function<Status(Shell&)> setup;
  // Every application command (names outside the shell's own facilities).
  std::function<void(Shell&, CommandCall, Reply)> on_command;
  // The desktop's support changed (a panel host came or went).
  std::function<void(Shell&)> on_desktop_change;
  // The application was launched again while running.
  std::function<void(Shell&)> on_activate;
};

}  // namespace quellmora::shell
