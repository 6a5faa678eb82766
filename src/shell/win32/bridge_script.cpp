#include "shell/win32/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace halvix::shell::win32 {

namespace {

// Runs at the creation of every document, frames included, in the page's own world (the web
// view has no isolated one): it does its work only in the top document of our origin. Requests
// go out as the message text; answers come back as "TYPE DETAIL" and become the same DOM events
// as on the other platform.
constexpr const char* kScript = R"JS((() => {
  'use strict';
  const webview = window.chrome && window.chrome.webview;
  if (!webview || window.top !== window || window.location.origin !== ORIGIN) return;
  const limit = 1048576;
  const send = webview.postMessage.bind(webview);
  window.addEventListener('halvix-ipc-request', (event) => {
    const text = event.detail;
    if (typeof text === 'string' && text.length <= limit) send(text);
  });
  const types = ['halvix-ipc-response', 'halvix-ipc-event'];
  webview.addEventListener('message', (event) => {
    const data = event.data;
    if (typeof data !== 'string') return;
    const space = data.indexOf(' ');
    const type = data.slice(0, space);
    if (space > 0 && types.includes(type)) {
      window.dispatchEvent(new CustomEvent(type, { detail: data.slice(space + 1) }));
    }
  });
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view origin) {
  std::string script = kScript;
  const std::string literal = nlohmann::json(std::string(origin)).dump();
  const auto at = script.find("ORIGIN");
  script.replace(at, 6, literal);
  return script;
}

std::string page_message(std::string_view dom_event, std::string_view detail) {
  std::string message(dom_event);
  message += ' ';
  message += detail;
  return message;
}

}  // namespace halvix::shell::win32
