// The drives' volumes on Windows: each drive letter's volume with its space
// (GetLogicalDriveStringsW, GetVolumeInformationW, GetDiskFreeSpaceExW).
#pragma once

#include <vector>

#include "sysinfo/system.hpp"

namespace halvix::sysinfo::windows {

// Replaces `out` with every drive that answers; a drive not ready (an empty card reader or disc
// drive) is left out at once, with no dialog asking for a disc.
void read_filesystems(std::vector<FilesystemFigures>& out);

}  // namespace halvix::sysinfo::windows
