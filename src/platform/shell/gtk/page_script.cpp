/*
 * Fills two script templates with a configuration and composes the short script that delivers an
 * event. A page call gets a numeric id, waits in `pending` and travels as JSON text over a message
 * channel to the bridge world, which hands the text to the native handler and returns the reply
 * under the same id. Events take the channel towards the page, marked by an `event` field. The
 * port is posted once, so the page's half must be listening by the time that message arrives;
 * calls made before then queue in `waiting` and go out in order.
 */
#include "platform/shell/gtk/page_script.hpp"

#include <nlohmann/json.hpp>

namespace quellmora::shell::gtk {
namespace {

// Both halves run only in the top frame of the application's own origin. The bridge world posts
// one end of a channel to the page at document start; the page's half takes the first message
// from its own window that carries the token, before any script of the page can listen.
constexpr const char* kWorldTemplate = R"JS((() => {
  const config = __CONFIG__;
  const origin = window.location.protocol + "//" + window.location.host;
  if (window.top !== window || origin !== config.origin) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quellmora;
  if (!handler) return;
  const channel = new MessageChannel();
  const port = channel.port1;
  port.onmessage = (event) => {
    const { id, text } = event.data || {};
    if (typeof id !== "number" || typeof text !== "string") return;
    handler.postMessage(text).then(
      (reply) => port.postMessage({ id, reply }),
      (error) => port.postMessage({ id, reply: JSON.stringify({ error: String(error) }) }));
  };
  globalThis.__quellmoraDeliver = (event, payload) => port.postMessage({ event, payload });
  window.postMessage(config.token, "*", [channel.port2]);
})();)JS";

// Replies come as {ok: value} or {error: text} so a failed command rejects with its plain text.
constexpr const char* kPageTemplate = R"JS((() => {
  const config = __CONFIG__;
  const origin = window.location.protocol + "//" + window.location.host;
  if (window.top !== window || origin !== config.origin || window.__QUELLMORA__) return;
  const listeners = new Map();
  const pending = new Map();
  const waiting = [];
  let port = null;
  let nextId = 1;
  const dispatch = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const listener of [...set]) {
      try { listener(payload); } catch (error) { console.error(error); }
    }
  };
  const receive = (event) => {
    const data = event.data || {};
    if (typeof data.event === "string") return dispatch(data.event, JSON.parse(data.payload));
    const call = pending.get(data.id);
    if (!call) return;
    pending.delete(data.id);
    let reply;
    try { reply = JSON.parse(data.reply); } catch { return call.reject("malformed reply"); }
    if (Object.prototype.hasOwnProperty.call(reply, "error")) call.reject(reply.error);
    else call.resolve(reply.ok);
  };
  const takePort = (event) => {
    if (port || event.source !== window || event.data !== config.token || !event.ports[0]) return;
    event.stopImmediatePropagation();
    window.removeEventListener("message", takePort, true);
    port = event.ports[0];
    port.onmessage = receive;
    for (const message of waiting.splice(0)) port.postMessage(message);
  };
  window.addEventListener("message", takePort, true);
  const post = (cmd, args) => new Promise((resolve, reject) => {
    let text;
    try { text = JSON.stringify({ cmd, args: args ?? {} }); } catch (error) { return reject(String(error)); }
    const message = { id: nextId++, text };
    pending.set(message.id, { resolve, reject });
    if (port) port.postMessage(message); else waiting.push(message);
  });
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

// Takes the template by value, so the constants stay untouched and each call yields an independent
// script. The configuration goes in as a JSON object, which JavaScript reads as an object literal:
// a quote or backslash in a label arrives escaped and cannot end the string early.
std::string with_config(std::string script, const BridgeConfig& config) {
  nlohmann::json schemes = nlohmann::json::array();
  // The page compares these entries with `URL.protocol`, which includes the colon: `https` must
  // become `https:` to match. That property is in lower case and the comparison is exact, so a
  // scheme configured as `HTTPS` would match no link. With no schemes the value stays an empty
  // array, on which `includes` still works.
  for (const auto& scheme : config.opener_schemes) schemes.push_back(scheme + ":");
  // The keys are the names the templates read from `config`; renaming one here without the scripts
  // leaves `undefined` there. A missing `origin`, for example, makes both halves return at once.
  nlohmann::json values = {{"label", config.window_label},
                           {"origin", config.origin},
                           {"schemes", schemes},
                           {"token", config.token}};
  // 10 is the length of `__CONFIG__`. Only the first occurrence is replaced, so a template must
  // hold the marker exactly once; without it `find` gives npos and `replace` throws
  // std::out_of_range. `dump()` throws as well if a string is not valid UTF-8.
  script.replace(script.find("__CONFIG__"), 10, values.dump());
  return script;
}

}  // namespace

// Must carry the same token and origin as the page's half. With a different token `takePort`
// ignores the posted message, no port arrives, and the page's calls stay queued with their
// promises unsettled.
std::string bridge_world_script(const BridgeConfig& config) {
  return with_config(kWorldTemplate, config);
}

// A second run in the same page returns early because `window.__QUELLMORA__` exists, so listeners
// and pending calls are not set up twice. The property is neither writable nor configurable and
// its object is frozen, so page scripts cannot replace the bridge's methods.
std::string page_bridge_script(const BridgeConfig& config) {
  return with_config(kPageTemplate, config);
}

// Event `tick` with payload `{"n":1}` gives the call `__quellmoraDeliver("tick","{\"n\":1}")`: the
// payload is quoted once more here and `JSON.parse` in `receive` undoes it. It must therefore be
// valid JSON itself, or that parse throws before a listener runs. The `&&` guard makes the script
// do nothing where the bridge half returned early and defined no function.
std::string event_dispatch_script(const std::string& event, const std::string& payload_json) {
  // The payload travels as JSON text: the page parses it, no script is compiled from it.
  return "globalThis.__quellmoraDeliver&&__quellmoraDeliver(" + nlohmann::json(event).dump() + "," +
         nlohmann::json(payload_json).dump() + ");";
}

}  // namespace quellmora::shell::gtk
