// The kernel's tallies that the metrics endpoint serves beside the memory figures: the major
// page faults and OOM kills of /proc/vmstat, and the file handles of /proc/sys/fs/file-nr.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sysinfo/linux/proc_file.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo::linux_kernel_counters {

// The number on the line "`name` <number>" of a /proc/vmstat text; none without that line.
std::optional<std::uint64_t> vmstat_value(std::string_view vmstat, std::string_view name);
// file-nr holds "allocated  unused  maximum"; the unused column is 0 since Linux 2.6.
void parse_file_nr(std::string_view text, KernelCounts& out);

// Each replaces its part of out.kernel_counts.
void read_vmstat(proc::SourceFiles& files, SinceBoot& out);
void read_file_handles(proc::SourceFiles& files, SinceBoot& out);

}  // namespace halvix::sysinfo::linux_kernel_counters
