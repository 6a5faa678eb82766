// Per-process figures beyond a stat line's times and size: the state letter and /proc/PID/io.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sysinfo/system.hpp"

namespace halvix::sysinfo::linux_process {

// The state of a stat line's third field. Letters of older kernels ('W' paging, 'x' dead) and
// any unknown one read as sleeping, the state of most processes.
ProcessState state_from_letter(char letter);

// read_bytes + write_bytes of a /proc/PID/io text: what the process made the storage layer fetch
// or send, not what it copied between caches. None when either line is missing.
std::optional<std::uint64_t> parse_io(std::string_view io);

}  // namespace halvix::sysinfo::linux_process
