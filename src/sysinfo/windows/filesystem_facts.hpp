// Plain readings of what Windows tells of one drive letter's volume: which drives are listed,
// and their entries. No Windows headers, so that the native build tests them too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sysinfo/system.hpp"

namespace halvix::sysinfo::windows {

// GetDriveTypeW's kinds, by their values.
enum class DriveType : std::uint32_t {
  unknown = 0,
  no_root = 1,
  removable = 2,
  fixed = 3,
  remote = 4,
  cdrom = 5,
  ramdisk = 6
};

// Whether the volumes of a drive of this kind are asked for at all. A network drive is not: its
// server may take many seconds to answer, or never, and the refresh would wait on it (as the
// Linux facility leaves network filesystems out); nor a RAM disk, storage of no disk.
bool asks_volume(DriveType type);

// One drive as GetVolumeInformationW and GetDiskFreeSpaceExW give it (UTF-8 text).
struct DriveFacts {
  std::string root;                                  // "C:\"
  std::string label;                                 // the volume's name, may be empty
  std::string filesystem;                            // "NTFS"
  std::uint32_t flags = 0;                           // the volume's FILE_* flags
  std::uint64_t total = 0, free = 0, available = 0;  // bytes; available: for this user
};

inline constexpr std::uint32_t kReadOnlyVolume = 0x00080000;  // FILE_READ_ONLY_VOLUME

// The facility's entry for a drive that answered both calls: named by its label, or by its
// letter where it has none.
FilesystemFigures drive_entry(const DriveFacts& facts);

}  // namespace halvix::sysinfo::windows
