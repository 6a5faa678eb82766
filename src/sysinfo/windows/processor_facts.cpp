#include "processor_facts.hpp"

#include <algorithm>
#include <bit>

#include "read_at.hpp"

namespace halvix::sysinfo::windows {
namespace {

// A counter that went backwards (a processor taken offline and back, a driver reset) gives no
// interval rather than a huge unsigned one.
std::uint64_t growth(std::uint64_t previous, std::uint64_t current) {
  return current >= previous ? current - previous : 0;
}

}  // namespace

float processor_usage(const ProcessorTimes& previous, const ProcessorTimes& current) {
  const std::uint64_t total =
      growth(previous.kernel + previous.user, current.kernel + current.user);
  if (total == 0) return 0.0f;
  const std::uint64_t idle = std::min(growth(previous.idle, current.idle), total);
  return static_cast<float>(100.0 * static_cast<double>(total - idle) / static_cast<double>(total));
}

std::optional<Topology> count_topology(std::span<const unsigned char> records) {
  using namespace layout;
  Topology t;
  for (std::size_t at = 0; at + 8 <= records.size();) {
    const auto relationship = read_at<std::uint32_t>(records, at);
    const auto size = read_at<std::uint32_t>(records, at + 4);
    if (size < 8 || size > records.size() - at) break;  // a torn record ends the reading
    const auto record = records.subspan(at, size);
    if (relationship == kRelationProcessorPackage) ++t.sockets;
    if (relationship == kRelationProcessorCore && size >= kGroupMasksAt) {
      ++t.cores;
      const auto groups = read_at<std::uint16_t>(record, kGroupCountAt);
      for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t mask_at = kGroupMasksAt + g * kGroupAffinitySize;
        if (mask_at + 8 > size) break;
        t.logical +=
            static_cast<std::uint32_t>(std::popcount(read_at<std::uint64_t>(record, mask_at)));
      }
    }
    at += size;
  }
  if (t.sockets == 0 || t.cores == 0) return std::nullopt;
  return t;
}

std::optional<std::uint64_t> mean_frequency(std::span<const std::uint32_t> mhz) {
  std::uint64_t sum = 0;
  std::uint64_t count = 0;
  for (std::uint32_t m : mhz) {
    if (m == 0) continue;
    sum += m;
    ++count;
  }
  if (count == 0) return std::nullopt;
  return sum * 1000000 / count;
}

std::optional<std::uint64_t> performance_frequency(std::uint64_t base_hz, double percent) {
  // The counter stays far below 1000 %; a larger reading is a broken counter, not a figure.
  if (base_hz == 0 || !(percent > 0 && percent < 1000)) return std::nullopt;
  return static_cast<std::uint64_t>(static_cast<double>(base_hz) * percent / 100.0 + 0.5);
}

}  // namespace halvix::sysinfo::windows
