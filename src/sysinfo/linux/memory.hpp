// Memory on Linux, from /proc/meminfo.
#pragma once

#include <optional>
#include <string_view>

#include "sysinfo/system.hpp"

namespace halvix::sysinfo::linux_memory {

// Fills the readings' memory figures from a meminfo text (none when it could not be read: every
// figure is then empty), and those only the endpoint shows into `boot` when given.
void read_memory(std::optional<std::string_view> meminfo, Readings& out, SinceBoot* boot);

}  // namespace halvix::sysinfo::linux_memory
