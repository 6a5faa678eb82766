// Plain reading of the page files' records, kept apart from the system calls so that the native
// build tests it; records are read by their offsets, never cast in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace halvix::sysinfo::windows {

namespace layout {
// SYSTEM_PAGEFILE_INFORMATION: NextEntryOffset, TotalSize, TotalInUse, PeakUsage (pages), name.
inline constexpr std::size_t kPageFileRecord = 32;
}  // namespace layout

// Sums the page files that NtQuerySystemInformation(SystemPageFileInformation) lists, in bytes:
// their size and their use.
struct PageFiles {
  std::uint64_t total = 0;
  std::uint64_t used = 0;
};
PageFiles sum_page_files(std::span<const unsigned char> records, std::uint64_t page_size);

}  // namespace halvix::sysinfo::windows
