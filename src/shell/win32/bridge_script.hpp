// The bridge's transport over window.chrome.webview: the script added to every document and the
// form of the texts that go to the page. Plain text, no Windows calls.
#pragma once

#include <string>
#include <string_view>

namespace halvix::shell::win32 {

// The document-created script; it acts only in a top document of `origin`.
std::string bridge_script(std::string_view origin);

// The message that raises DOM event `dom_event` with `detail` in the page: "TYPE DETAIL".
std::string page_message(std::string_view dom_event, std::string_view detail);

}  // namespace halvix::shell::win32
