// Which processes are kernel threads, and the name a process is shown by: decided once, for the
// facility's process list and for anyone who asks about one process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "sysinfo/linux/proc_text.hpp"

namespace halvix::sysinfo::proc {

// The pid that a /proc entry names, with the length of its digits; none for every other entry.
std::optional<std::pair<std::uint32_t, std::size_t>> pid_of_entry(const char* d);

inline bool is_kernel_thread(const ProcessStat& stat) {
  return (stat.flags & 0x00200000) != 0;  // PF_KTHREAD
}
// The name of the process in <proc>/<pid_dir>: the kernel's cut name, or the full one that it
// starts from when the command line or the program's path tells it (see long_name_from_*).
std::string resolve_name(int proc_fd, const char* pid_dir, std::string_view comm,
                         bool kernel_thread);

}  // namespace halvix::sysinfo::proc
