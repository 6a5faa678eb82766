// Whole-file reads of the small files of /proc and /sys, relative to an open folder.
#pragma once

#include <string>

namespace halvix::sysinfo::proc {

// Reads a small file in full into `buf`, reusing its capacity; false (and `buf` empty) when it
// cannot be opened or read.
bool read_whole(int dir_fd, const char* path, std::string& buf);

}  // namespace halvix::sysinfo::proc
