#pragma once
#include <string>
#include <vector>

namespace quellmora::shell::gtk {

// The script every page gets before its own: `window.__QUELLMORA__` (see docs/bridge.md) and the
// hand-over of qualifying link clicks to the URL opener.
std::string page_bridge_script(const std::string& window_label, const std::string& allowed_origin,
                               const std::vector<std::string>& opener_schemes);

// The script that delivers one event to a page.
std::string event_dispatch_script(const std::string& event_json, const std::string& payload_json);

}  // namespace quellmora::shell::gtk
