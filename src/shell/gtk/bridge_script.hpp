// The bridge's transport on WebKitGTK: the script injected into an isolated world of our page,
// which posts the page's requests to a script message handler, and the scripts that raise the
// response and event DOM events in that world. Plain text, no toolkit calls.
#pragma once

#include <string>
#include <string_view>

namespace halvix::shell::gtk {

// Injected into our own origin's top frame only, in the world kBridgeWorld: it forwards the
// page's request events to the handler kBridgeHandler and gives the native side one function
// that raises response and event DOM events.
extern const char* const kBridgeScript;
inline constexpr const char* kBridgeWorld = "halvix-bridge";
inline constexpr const char* kBridgeHandler = "halvix";

// The body of a function of (type, detail) that raises one DOM event in the page: the detail goes
// over as a call argument, so the web process compiles no new script of each sample.
inline constexpr const char* kRaiseBody =
    "window.__halvixBridge&&window.__halvixBridge.raise(type,detail);";

// A script for the bridge world that raises one DOM event of the given type with text as detail.
std::string dispatch_script(std::string_view dom_event, std::string_view detail_json);

}  // namespace halvix::shell::gtk
