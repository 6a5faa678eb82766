// Plain readings of the records that the Windows facility gets for processor, page-file and
// thread figures, kept apart from the system calls so that the native build can test them. The
// layouts are those of x64 Windows; each record is read by its offsets, never cast in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// What GetIfTable2 says of an interface that decides whether its traffic is counted.
struct InterfaceKind {
  std::uint32_t type = 0;         // IANA interface type (Type)
  std::uint32_t tunnel_type = 0;  // TunnelType; 0 for none
  bool hardware = false;          // InterfaceAndOperStatusFlags.HardwareInterface
  bool filter = false;            // InterfaceAndOperStatusFlags.FilterInterface
};
inline constexpr std::uint32_t kInterfaceLoopback = 24;  // IF_TYPE_SOFTWARE_LOOPBACK
inline constexpr std::uint32_t kInterfaceTunnel = 131;   // IF_TYPE_TUNNEL
inline constexpr std::uint32_t kInterfacePpp = 23;       // IF_TYPE_PPP

// Whether an interface's traffic is counted in the network totals, so that each byte is counted
// once, where it meets a device: virtual switches (Hyper-V, WSL), VPN adapters, tunnels and PPP
// links carry traffic that a hardware adapter carries too, filter drivers repeat the adapter's
// counters, and loopback never leaves the machine.
bool counts_traffic(const InterfaceKind& kind);

// The physical drive numbers among the device names that QueryDosDevice lists (a list of
// NUL-terminated names ending with an empty one): "PhysicalDriveN" for each drive the system
// has, in order, with whatever gaps removed drives left.
std::vector<unsigned> physical_drives(std::u16string_view names);

// What an interface carries, as its entry in the record tells it.
NetworkKind network_kind(const InterfaceKind& kind);

// The product text of a storage device descriptor (STORAGE_DEVICE_DESCRIPTOR), its vendor
// before it where the descriptor has one, spaces around removed; empty where it has neither.
std::string storage_model(std::span<const unsigned char> descriptor);

// What DXGI says of an adapter that decides whether it is a graphics processor: the render
// driver that draws in software (vendor 0x1414, device 0x8c) and any adapter flagged as software
// (DXGI_ADAPTER_FLAG_SOFTWARE) have no hardware to tell of.
inline constexpr std::uint32_t kAdapterFlagSoftware = 2;
bool is_software_adapter(std::uint32_t flags, std::uint32_t vendor, std::uint32_t device);

// One instance of the "GPU Engine" or "GPU Adapter Memory" counter sets, as its name tells
// ("pid_42_luid_0x00000000_0x0000D1E5_phys_0_eng_3_engtype_VideoDecode",
// "luid_0x00000000_0x0000D1E5_phys_0"): its adapter's locally unique identifier (high part
// first, as the name writes it) and, for an engine, its type (a view into the name).
struct GpuInstance {
  std::uint64_t luid = 0;
  std::u16string_view engine_type;
};
std::optional<GpuInstance> parse_gpu_instance(std::u16string_view name);

// One engine instance's utilization in percent, over the interval between two collections.
struct EngineUse {
  std::uint64_t luid = 0;
  std::u16string_view engine_type;
  double percent = 0;
};

// An adapter's load: each engine type's utilization summed over its instances (one per process
// using it), the busiest type's sum, within 0 to 100. An adapter that no process uses is idle.
float adapter_load(std::span<const EngineUse> engines, std::uint64_t luid);

}  // namespace halvix::sysinfo::windows
