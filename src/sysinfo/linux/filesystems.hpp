// The mounted filesystems and their space, for the window's record and the metrics endpoint
// alike: each real filesystem once, from /proc/self/mountinfo and a statvfs of its mount point.
#pragma once

#include <sys/statvfs.h>

#include <functional>
#include <vector>

#include "sysinfo/linux/proc_file.hpp"
#include "sysinfo/linux/proc_text.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo::linux_filesystems {

// statvfs(2) as the facility calls it; tests and the fixture window give their own.
using Statvfs = std::function<int(const char* path, struct statvfs* out)>;
inline int system_statvfs(const char* path, struct statvfs* out) { return ::statvfs(path, out); }

// Whether a mount is a real filesystem that a user would look at: one with storage of its own.
// `types` are those /proc/filesystems lists.
bool is_storage(const proc::MountLine& mount, const std::vector<proc::FilesystemType>& types);

// Replaces `out` with every real filesystem mounted, each once (at its first mount point), in
// the order of mountinfo; `mounts` is scratch kept for its capacity. A mount whose statvfs fails
// is left out. Nothing when /proc/filesystems or mountinfo cannot be read.
void read_filesystems(proc::SourceFiles& files, std::vector<proc::MountLine>& mounts,
                      const Statvfs& space, std::vector<FilesystemFigures>& out);

}  // namespace halvix::sysinfo::linux_filesystems
