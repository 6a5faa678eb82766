/*
 * Pulls single figures out of two /proc texts and overwrites the caller's fields at each reading:
 * what cannot be read or parsed becomes none, so no figure from an earlier reading lingers.
 */
#include "sysinfo/linux/kernel_counters.hpp"

#include <algorithm>

#include "sysinfo/linux/proc_text.hpp"

namespace halvix::sysinfo::linux_kernel_counters {

std::optional<std::uint64_t> vmstat_value(std::string_view vmstat, std::string_view name) {
  while (!vmstat.empty()) {
    std::string_view line = proc::next_line(vmstat);
    // A longer name that merely begins with `name` is passed over: for "oom_kill", the line
    // "oom_kill_x 3" leaves "_x 3", which does not start with a space.
    if (!line.starts_with(name) || line.substr(name.size()).find_first_not_of(' ') == 0) continue;
    return proc::leading_number(line.substr(name.size()));
  }
  return std::nullopt;
}

void parse_file_nr(std::string_view text, KernelCounts& out) {
  out.files_allocated.reset();
  out.files_maximum.reset();
  std::optional<std::uint64_t> columns[3];
  for (auto& column : columns) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return;
    text.remove_prefix(start);
    column = proc::leading_number(text);
    if (!column) return;
    // After the last column there may be no separator; npos is then capped to the text's length.
    text.remove_prefix(std::min(text.size(), text.find_first_of(" \t\n")));
  }
  // Reached only with all three columns parsed, so both figures are set or neither.
  out.files_allocated = columns[0];
  out.files_maximum = columns[2];
}

void read_vmstat(proc::SourceFiles& files, SinceBoot& out) {
  const auto text = files.read("/proc/vmstat");
  out.kernel_counts.major_faults = text ? vmstat_value(*text, "pgmajfault") : std::nullopt;
  // Counted since Linux 4.13.
  out.kernel_counts.oom_kills = text ? vmstat_value(*text, "oom_kill") : std::nullopt;
}

void read_file_handles(proc::SourceFiles& files, SinceBoot& out) {
  const auto text = files.read("/proc/sys/fs/file-nr");
  parse_file_nr(text.value_or(""), out.kernel_counts);
}

}  // namespace halvix::sysinfo::linux_kernel_counters
