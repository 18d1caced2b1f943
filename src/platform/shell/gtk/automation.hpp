#pragma once
// Test builds only: lets WebKitWebDriver drive the app's own windows. The driver starts the
// program with WEBKIT_INSPECTOR_SERVER set; every web view is then created under automation and
// the driver's request for a browsing context gets the first live window's view.
#ifdef QUELLMORA_AUTOMATION
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace quellmora::shell::gtk {

// True when a WebDriver started this process.
bool automation_requested();

// Answers the driver's session on `context`; `first_view` returns the view to hand it, or null.
void accept_automation(WebKitWebContext* context, const std::string& name,
                       const std::string& version, std::function<WebKitWebView*()> first_view);

}  // namespace quellmora::shell::gtk
#endif
