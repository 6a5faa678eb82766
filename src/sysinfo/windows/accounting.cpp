#include "accounting.hpp"

#include <algorithm>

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

float process_share(std::uint64_t process_time, std::uint64_t all_processors_time,
                    std::size_t processor_count) {
  if (all_processors_time == 0) return 0.0f;
  return static_cast<float>(100.0 * static_cast<double>(process_time) /
                            static_cast<double>(all_processors_time) *
                            static_cast<double>(processor_count));
}

std::uint64_t start_time_from_creation(std::uint64_t creation_time) {
  constexpr std::uint64_t kUnixEpoch = 116444736000000000;  // 1970-01-01 in 100 ns since 1601
  return creation_time > kUnixEpoch ? (creation_time - kUnixEpoch) / 10 : 0;
}

}  // namespace halvix::sysinfo::windows
