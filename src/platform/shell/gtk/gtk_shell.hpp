#pragma once
// The Shell on GTK 3 + WebKitGTK 4.1: windows with web views on one shared web context, the
// page bridge, the event bus and the hand-over to the main thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "platform/glib/glib_ptr.hpp"
#include "platform/shell/gtk/desktop_notifications.hpp"
#include "platform/shell/gtk/gtk_window.hpp"
#include "platform/shell/gtk/panel_host.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/shell_config.hpp"

namespace quellmora::shell::gtk {

class GtkShell : public Shell, public std::enable_shared_from_this<GtkShell> {
 public:
  GtkShell(ShellConfig config, AppHandlers handlers, GtkApplication* application);
  ~GtkShell() override;

  Result<WindowPtr> create_window(const WindowOptions& options) override;
  WindowPtr find_window(std::string_view label) const override;
  Result<PanelItemPtr> create_panel_item(const PanelItemOptions& options) override;
  PanelItemPtr find_panel_item(std::string_view id) const override;
  std::string app_view_url(std::string_view view) const override;
  std::string describe_url(const std::string& url) const override;
  void emit(std::string_view event, const Json& payload) override;
  void notify(const Notification& notification) override;
  void post_to_main(std::function<void()> work) override;
  void run_on_main(std::function<void()> work) override;
  DesktopSupport desktop_support() const override;
  std::string user_config_dir() const override;
  std::string program_path() const override;
  void quit() override;

  // A message from a page: a command or a shell facility. Replies through `reply`.
  void handle_page_message(GtkWebWindow& window, const std::string& message, Reply reply);
  void forget_window(const std::string& label);
  // A window's page finished loading (or failed to).
  void page_finished(const std::string& label);
  // A new document replaced a window's page.
  void page_committed(const std::string& label);
  // Whether a window's top frame may go to `uri`: the app's own origin, or the one address the
  // shell itself loads there.
  bool may_navigate(const std::string& label, const std::string& uri);
  // A web address a page may not show: the system's browser gets it when the app's opener takes
  // http(s) addresses; nothing else is opened.
  void open_elsewhere(const std::string& uri);
  // The web process of every window ended: each page is loaded anew.
  void web_process_ended(WebKitWebProcessTerminationReason reason);
  const ShellConfig& config() const { return config_; }

 private:
  WebKitWebView* new_web_view(const WindowOptions& options);
  WebKitWebView* first_live_view() const;  // "main" when it is open
  void run_facility(GtkWebWindow& window, const CommandCall& call, const Reply& reply);
  void deliver_event(const std::string& event, const std::string& script);
  bool is_own_page(const std::string& uri) const;
  void load_page(GtkWebWindow& window, const WindowOptions& options);
  // `reason` goes to the log, so a slow start can be told from a fault.
  void load_deferred_pages(const char* reason);
  void run_after(guint milliseconds, std::function<void()> work);

  ShellConfig config_;
  AppHandlers handlers_;
  GtkApplication* application_;
  glib::ObjectPtr<WebKitWebContext> context_;
  std::string origin_;  // "app://localhost" or the development server's origin
  std::map<std::string, std::shared_ptr<GtkWebWindow>, std::less<>> windows_;
  std::map<std::string, PanelItemPtr, std::less<>> panel_items_;
  gboolean system_prefers_dark_ = FALSE;
  // The first shown window's page: hidden windows' pages wait until it has loaded.
  std::string awaited_page_;
  bool pages_settled_ = false;
  std::unique_ptr<PanelHostWatch> panel_host_;
  DesktopNotifications notifications_;
  bool reload_pending_ = false;
};

}  // namespace quellmora::shell::gtk
