// What only the metrics endpoint asks of Linux beside the figures the window shows: pressure
// stalls, the host's name and kernel release, and the mounted filesystems' sizes.
#pragma once

#include <vector>

#include "sysinfo/linux/proc_file.hpp"
#include "sysinfo/linux/proc_text.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo::linux_since_boot {

// Each replaces its part of `out`; `mounts` is scratch kept for its capacity.
void read_pressure(proc::SourceFiles& files, SinceBoot& out);
void read_names(proc::SourceFiles& files, SinceBoot& out);
void read_filesystems(proc::SourceFiles& files, std::vector<proc::MountLine>& mounts,
                      SinceBoot& out);

}  // namespace halvix::sysinfo::linux_since_boot
