// A process's share of the processors between two listings, the same formula on every operating
// system: percent of one logical processor, so that a process with two busy threads reads 200.
// The times are in whatever unit the system counts (clock ticks, 100 ns), the same for both.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace halvix::sysinfo {

class ProcessShare {
 public:
  // `all_processors_time`: the time that all processors together had over the interval;
  // `processor_count`: how many there are. No time passed gives every process 0.
  ProcessShare(std::uint64_t all_processors_time, std::size_t processor_count)
      : scale_(all_processors_time > 0 ? 100.0 * static_cast<double>(processor_count) /
                                             static_cast<double>(all_processors_time)
                                       : 0.0),
        limit_(100.0f * static_cast<float>(processor_count)) {}

  // The share of a process whose processor time went from `before` to `now`. A process cannot
  // use more than every processor: its time and the processors' are read a moment apart, and a
  // process read just after its burst would otherwise show more than the machine has. A time
  // that went backwards gives 0.
  float operator()(std::uint64_t before, std::uint64_t now) const {
    if (now <= before) return 0.0f;
    return std::min(limit_, static_cast<float>(static_cast<double>(now - before) * scale_));
  }

 private:
  double scale_;
  float limit_;
};

}  // namespace halvix::sysinfo
