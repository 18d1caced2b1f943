#pragma once
// The one WebKit context all windows share: the embedded pages behind the app:// scheme and the
// persistent website data (local storage) in the user's data directory.
#include <webkit2/webkit2.h>

#include <string>

namespace quellmora::shell::gtk {

inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAppOrigin = "app://localhost";

// Sent with every embedded page: scripts and styles of the app's own origin only, nothing
// inline, no frames or objects, and network access to the update manifest's host alone.
const std::string& content_security_policy();

WebKitWebContext* create_web_context(const std::string& package_name);

}  // namespace quellmora::shell::gtk
