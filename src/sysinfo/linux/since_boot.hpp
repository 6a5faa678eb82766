// What only the metrics endpoint asks of Linux beside the figures the window shows: pressure
// stalls, and the host's name and kernel release.
#pragma once

#include "sysinfo/linux/proc_file.hpp"
#include "sysinfo/linux/proc_text.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo::linux_since_boot {

// Each replaces its part of `out`.
void read_pressure(proc::SourceFiles& files, SinceBoot& out);
void read_names(proc::SourceFiles& files, SinceBoot& out);

}  // namespace halvix::sysinfo::linux_since_boot
