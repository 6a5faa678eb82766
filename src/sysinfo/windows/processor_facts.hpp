// Plain readings of what the system tells of its processors: their cumulative times, the
// topology records and the power information's frequencies. No Windows headers, so that the
// native build tests them too; records are read by their offsets, never cast in place. All
// times are in the system's 100 ns units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace halvix::sysinfo::windows {

// Where count_topology() finds its fields in SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX records:
// Relationship, Size, then for processor relations PROCESSOR_RELATIONSHIP with its GroupCount
// and GroupMask[] (GROUP_AFFINITY each), as x64 Windows lays them out. The facility checks them
// against the system's own declarations when it is compiled.
namespace layout {
inline constexpr std::uint32_t kRelationProcessorCore = 0;
inline constexpr std::uint32_t kRelationProcessorPackage = 3;
inline constexpr std::size_t kGroupCountAt = 30;
inline constexpr std::size_t kGroupMasksAt = 32;
inline constexpr std::size_t kGroupAffinitySize = 16;
}  // namespace layout

// Cumulative times of one logical processor. As the system reports them, kernel time includes
// idle time.
struct ProcessorTimes {
  std::uint64_t idle = 0;
  std::uint64_t kernel = 0;
  std::uint64_t user = 0;
};

// Percent (0 to 100) of the interval in which the processor was not idle; 0 when no time passed.
float processor_usage(const ProcessorTimes& previous, const ProcessorTimes& current);

struct Topology {
  std::uint32_t sockets = 0;
  std::uint32_t cores = 0;
  std::uint32_t logical = 0;
};

// Counts the packages, the cores and the logical processors (the bits of the cores' group masks)
// in the records that GetLogicalProcessorInformationEx(RelationAll) fills in; none when the
// buffer holds no package or no core.
std::optional<Topology> count_topology(std::span<const unsigned char> records);

// The current frequency in Hz from the base frequency and the processors' performance in
// percent of it ("% Processor Performance": above 100 while boosting, below while throttled);
// none without a base or a positive reading.
std::optional<std::uint64_t> performance_frequency(std::uint64_t base_hz, double percent);

// Mean of the processors' current frequencies (MHz, as the power information gives them), in Hz;
// none when there is no processor or no figure.
std::optional<std::uint64_t> mean_frequency(std::span<const std::uint32_t> mhz);

}  // namespace halvix::sysinfo::windows
