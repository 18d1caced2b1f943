#include "platform/shell/gtk/page_script.hpp"

#include <nlohmann/json.hpp>

namespace quellmora::shell::gtk {
namespace {

// Installed only on the application's own origin: a page that navigated elsewhere gets nothing.
// Replies come as {ok: value} or {error: text} so a failed command rejects with its plain text.
constexpr const char* kBridgeTemplate = R"JS((() => {
  const config = __CONFIG__;
  const origin = window.location.protocol + "//" + window.location.host;
  if (origin !== config.origin || window.__QUELLMORA__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quellmora;
  if (!handler) return;
  const post = (cmd, args) =>
    handler.postMessage({ cmd, args: args ?? {} }).then((text) => {
      const reply = JSON.parse(text);
      if (Object.prototype.hasOwnProperty.call(reply, "error")) throw reply.error;
      return reply.ok;
    });
  const listeners = new Map();
  const bridge = {
    windowLabel: config.label,
    webviewLabel: config.label,
    invoke: (cmd, args) => post(cmd, args),
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) {
        set = new Set();
        listeners.set(event, set);
        post("plugin:event|listen", { event }).catch(() => undefined);
      }
      set.add(handler);
      return () => {
        const current = listeners.get(event);
        if (!current || !current.delete(handler) || current.size > 0) return;
        listeners.delete(event);
        post("plugin:event|unlisten", { event }).catch(() => undefined);
      };
    },
    emit: (event, payload) => post("plugin:event|emit", { event, payload }).then(() => undefined),
    startDragging: () => post("plugin:window|start_dragging", {}).then(() => undefined),
    setTheme: (theme) => post("plugin:app|set_app_theme", { theme }).then(() => undefined),
    openUrl: (url) => post("plugin:opener|open_url", { url }).then(() => undefined),
    __dispatch(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const listener of [...set]) {
        try { listener(payload); } catch (error) { console.error(error); }
      }
    },
  };
  Object.defineProperty(window, "__QUELLMORA__", { value: Object.freeze(bridge) });

  // Links that ask for a new window open in the system's default application instead.
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!link || !(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(link.href, window.location.href); } catch { return; }
    if (!config.schemes.includes(url.protocol)) return;
    event.preventDefault();
    bridge.openUrl(url.href).catch(() => undefined);
  });
})();)JS";

}  // namespace

std::string page_bridge_script(const std::string& window_label, const std::string& allowed_origin,
                               const std::vector<std::string>& opener_schemes) {
  nlohmann::json schemes = nlohmann::json::array();
  for (const auto& scheme : opener_schemes) schemes.push_back(scheme + ":");
  nlohmann::json config = {
      {"label", window_label}, {"origin", allowed_origin}, {"schemes", schemes}};
  std::string script = kBridgeTemplate;
  script.replace(script.find("__CONFIG__"), 10, config.dump());
  return script;
}

std::string event_dispatch_script(const std::string& event_json, const std::string& payload_json) {
  return "window.__QUELLMORA__&&window.__QUELLMORA__.__dispatch(" + event_json + "," +
         payload_json + ");";
}

}  // namespace quellmora::shell::gtk
