/*
 * Holds the injected script that defines window.__halvixBridge and builds the scripts that call
 * its raise function.
 */
#include "shell/gtk/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace halvix::shell::gtk {

using nlohmann::json;

std::string dispatch_script(std::string_view dom_event, std::string_view detail_json) {
  // Both texts become JavaScript string literals; JSON string syntax is valid JavaScript.
  std::string script = "window.__halvixBridge&&window.__halvixBridge.raise(";
  script += json(std::string(dom_event)).dump();
  script += ',';
  // The detail goes over as a string, not as an object: {"a":1} is written as "{\"a\":1}".
  script += json(std::string(detail_json)).dump(-1, ' ', false, json::error_handler_t::replace);
  script += ");";
  return script;
}

// A second injection returns early, so no request is posted twice. Details that are not strings,
// or are longer than 1048576 UTF-16 units, are not posted.
const char* const kBridgeScript = R"JS((() => {
  'use strict';
  if (window.__halvixBridge) return;
  const channel = window.webkit.messageHandlers.halvix;
  const limit = 1048576;
  window.addEventListener('halvix-ipc-request', (event) => {
    const text = event.detail;
    if (typeof text === 'string' && text.length <= limit) channel.postMessage(text);
  });
  Object.defineProperty(window, '__halvixBridge', {
    value: Object.freeze({
      raise(type, detail) { window.dispatchEvent(new CustomEvent(type, { detail })); },
    }),
  });
})();
)JS";

}  // namespace halvix::shell::gtk
