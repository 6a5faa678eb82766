// Machine-wide figures of /proc read every cycle: /proc/meminfo and /proc/uptime.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sysinfo/system.hpp"

namespace halvix::sysinfo::linux_machine {

struct Memory {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  MemoryDetail detail;
};

// Reads a /proc/meminfo text (KiB figures). Kernels before 3.14 have no MemAvailable; free
// memory is the nearest figure they give.
Memory parse_meminfo(std::string_view meminfo);

// Whole seconds since the machine started, from a /proc/uptime text.
std::optional<std::uint64_t> parse_uptime(std::string_view uptime);

}  // namespace halvix::sysinfo::linux_machine
