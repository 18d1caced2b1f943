/*
 * Lets a WebDriver session drive windows the app already has. accept_automation allows automation
 * on a web context and waits for its automation-started signal; the handler then tells the session
 * the program's name and version and connects the same host record to the session's request for a
 * view. That request is answered with whatever first_view returns at that moment.
 */
#ifdef QUELLMORA_AUTOMATION
#include "platform/shell/gtk/automation.hpp"

#include <cstdio>
#include <cstdlib>

namespace quellmora::shell::gtk {
namespace {

struct AutomationHost {
  std::string name;
  std::string version;
  std::function<WebKitWebView*()> first_view;
};

WebKitApplicationInfo* application_info(const AutomationHost& host) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, host.name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that do not parse keep their zero: "2.5" gives 2, 5, 0, and "1.4.2-beta" gives 1, 4, 2.
  std::sscanf(host.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  return info;
}

// The app has no tabs and opens no windows on request: the driver gets a window that exists.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<AutomationHost*>(data)->first_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* host = static_cast<AutomationHost*>(data);
  WebKitApplicationInfo* info = application_info(*host);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session only borrows the host: it belongs to the handler on the context, so it must not be
  // freed here.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), host);
}

}  // namespace

bool automation_requested() {
  return std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
}

void accept_automation(WebKitWebContext* context, const std::string& name,
                       const std::string& version, std::function<WebKitWebView*()> first_view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  // Lives as long as the context: the handler's end deletes it.
  auto* host = new AutomationHost{name, version, std::move(first_view)};
  g_signal_connect_data(
      context, "automation-started", G_CALLBACK(on_automation_started), host,
      [](gpointer data, GClosure*) { delete static_cast<AutomationHost*>(data); }, GConnectFlags{});
}

}  // namespace quellmora::shell::gtk
#endif
