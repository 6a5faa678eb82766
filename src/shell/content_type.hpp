// Content types of the embedded page files, decided once when the files are embedded.
#pragma once

#include <span>
#include <string_view>

namespace halvix::shell {

// By extension (html, js, css, svg, ...); a PNG is recognised by its signature whatever its name.
// Anything unknown is "application/octet-stream" so that WebKit never sniffs it into a script.
std::string_view content_type_for(std::string_view path, std::span<const unsigned char> bytes);

}  // namespace halvix::shell
