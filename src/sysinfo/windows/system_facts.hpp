// Plain readings of the records that the Windows facility gets for processor, page-file and
// thread figures, kept apart from the system calls so that the native build can test them. The
// layouts are those of x64 Windows; each record is read by its offsets, never cast in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sysinfo/system.hpp"

namespace halvix::sysinfo::windows {

// Where the readers below find their fields; the facility checks them against the system's own
// declarations when it is compiled.
namespace layout {
// SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX: Relationship, Size, then for processor relations
// PROCESSOR_RELATIONSHIP with its GroupCount and GroupMask[] (GROUP_AFFINITY each).
inline constexpr std::uint32_t kRelationProcessorCore = 0;
inline constexpr std::uint32_t kRelationProcessorPackage = 3;
inline constexpr std::size_t kGroupCountAt = 30;
inline constexpr std::size_t kGroupMasksAt = 32;
inline constexpr std::size_t kGroupAffinitySize = 16;
// SYSTEM_PAGEFILE_INFORMATION: NextEntryOffset, TotalSize, TotalInUse, PeakUsage (pages), name.
inline constexpr std::size_t kPageFileRecord = 32;
}  // namespace layout

struct Topology {
  std::uint32_t sockets = 0;
  std::uint32_t cores = 0;
  std::uint32_t logical = 0;
};

// Counts the packages, the cores and the logical processors (the bits of the cores' group masks)
// in the records that GetLogicalProcessorInformationEx(RelationAll) fills in; none when the
// buffer holds no package or no core.
std::optional<Topology> count_topology(std::span<const unsigned char> records);

// Sums the page files that NtQuerySystemInformation(SystemPageFileInformation) lists, in bytes:
// their size and their use.
struct PageFiles {
  std::uint64_t total = 0;
  std::uint64_t used = 0;
};
PageFiles sum_page_files(std::span<const unsigned char> records, std::uint64_t page_size);

// One thread of a process listing: its scheduling state and, while waiting, why.
struct ThreadStatus {
  std::uint32_t state = 0;
  std::uint32_t wait_reason = 0;
};
inline constexpr std::uint32_t kThreadWaiting = 5;
inline constexpr std::uint32_t kWaitSuspended = 5;

// A process with no thread left has ended and waits for the handles on it to close; one whose
// every thread is suspended is stopped; any other is running as far as the list tells.
ProcessState state_from_threads(std::span<const ThreadStatus> threads);

// Mean of the processors' current frequencies (MHz, as the power information gives them), in Hz;
// none when there is no processor or no figure.
std::optional<std::uint64_t> mean_frequency(std::span<const std::uint32_t> mhz);

// What an interface of GetIfTable2 carries, from its IANA type, its tunnel type and whether
// hardware lies behind it.
NetworkKind network_kind(std::uint32_t type, std::uint32_t tunnel_type, bool hardware);

// The product text of a storage device descriptor (STORAGE_DEVICE_DESCRIPTOR), its vendor
// before it where the descriptor has one, spaces around removed; empty where it has neither.
std::string storage_model(std::span<const unsigned char> descriptor);

}  // namespace halvix::sysinfo::windows
