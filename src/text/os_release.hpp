// The system's name from an os-release file, for the window's greeting and the metrics endpoint's
// host description.
#pragma once

#include <string>
#include <string_view>

namespace halvix::text {

// PRETTY_NAME of an os-release text (shell-style quoting undone), or empty when it has none.
std::string pretty_name(std::string_view os_release);

}  // namespace halvix::text
