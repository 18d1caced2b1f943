#pragma once
#include <string>
#include <vector>

namespace quellmora::shell::gtk {

// The script world that holds the message handler. Pages cannot run code in it, so neither a
// frame nor a page of another origin can reach the handler or imitate the shell's event delivery.
inline constexpr const char* kBridgeWorld = "quellmora";

struct BridgeConfig {
  std::string window_label;
  std::string origin;  // the only origin whose top frame gets the bridge
  std::vector<std::string> opener_schemes;
  std::string token;  // pairs the two halves of the bridge in one page
};

// Runs in the bridge world of the top frame: forwards the page's calls to the handler and the
// shell's events to the page, over a message channel only the page's own half holds.
std::string bridge_world_script(const BridgeConfig& config);

// Runs in the page's world before its own scripts: `window.__QUELLMORA__` (see docs/bridge.md)
// and the hand-over of qualifying link clicks to the URL opener.
std::string page_bridge_script(const BridgeConfig& config);

// The script, run in the bridge world, that delivers one event to the page.
std::string event_dispatch_script(const std::string& event, const std::string& payload_json);

}  // namespace quellmora::shell::gtk
