// Plain readings of what DXGI and the performance counters tell of the graphics processors:
// which adapters are hardware, the counters' instance names and an adapter's load from its
// engines. No Windows headers, so that the native build tests them too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace halvix::sysinfo::windows {

// What DXGI says of an adapter that decides whether it is a graphics processor: the render
// driver that draws in software (vendor 0x1414, device 0x8c) and any adapter flagged as software
// (DXGI_ADAPTER_FLAG_SOFTWARE) have no hardware to tell of.
inline constexpr std::uint32_t kAdapterFlagSoftware = 2;
bool is_software_adapter(std::uint32_t flags, std::uint32_t vendor, std::uint32_t device);

// One instance of the "GPU Engine" or "GPU Adapter Memory" counter sets, as its name tells
// ("pid_42_luid_0x00000000_0x0000D1E5_phys_0_eng_3_engtype_VideoDecode",
// "luid_0x00000000_0x0000D1E5_phys_0"): its adapter's locally unique identifier (high part
// first, as the name writes it), the physical part of a linked adapter and, for an engine, the
// engine's number on that part.
struct GpuInstance {
  std::uint64_t luid = 0;
  std::uint32_t physical = 0;
  std::optional<std::uint32_t> engine;
};
std::optional<GpuInstance> parse_gpu_instance(std::u16string_view name);

// One engine instance's utilization in percent, over the interval between two collections.
struct EngineUse {
  std::uint64_t luid = 0;
  std::uint32_t physical = 0;
  std::uint32_t engine = 0;
  double percent = 0;
};

// An adapter's load: each engine's utilization summed over its instances (one per process using
// it), the busiest engine's sum, within 0 to 100. Engines of one type are not added together: a
// part with three copy engines at 50 % is half busy, not 150 %. An adapter that no process uses
// is idle.
float adapter_load(std::span<const EngineUse> engines, std::uint64_t luid);

}  // namespace halvix::sysinfo::windows
