// Plain readings of what the system tells of its drives: which physical drives it lists and
// their storage descriptors' model text. No Windows headers, so that the native build tests them
// too.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvix::sysinfo::windows {

// The physical drive numbers among the device names that QueryDosDevice lists (a list of
// NUL-terminated names ending with an empty one): "PhysicalDriveN" for each drive the system
// has, in order, with whatever gaps removed drives left.
std::vector<unsigned> physical_drives(std::u16string_view names);

// The product text of a storage device descriptor (STORAGE_DEVICE_DESCRIPTOR), its vendor
// before it where the descriptor has one, spaces around removed; empty where it has neither.
std::string storage_model(std::span<const unsigned char> descriptor);

}  // namespace halvix::sysinfo::windows
