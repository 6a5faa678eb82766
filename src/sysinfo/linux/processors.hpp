// The processors on Linux: the facts read once (model, topology, base frequency) from
// /proc/cpuinfo and /sys/devices/system/cpu, each one's usage from /proc/stat, and the current
// frequency, read while it is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sysinfo/linux/proc_file.hpp"
#include "sysinfo/linux/proc_text.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo::linux_cpu {

// Reads the facts below the two roots (file descriptors of /proc and /sys).
ProcessorFacts read_facts(int proc_fd, int sys_fd);

// The mean current frequency of the online processors in Hz: each one's cpufreq
// scaling_cur_freq, or where any of them has none, /proc/cpuinfo's figures.
class SpeedReader {
 public:
  std::optional<std::uint64_t> read(proc::SourceFiles& files, int sys_fd);

 private:
  std::string buffer_;
  std::string path_;
  std::vector<std::uint32_t> online_;
};

// Each logical processor's usage between two readings of /proc/stat.
class Usages {
 public:
  // Replaces `out` with each numbered processor's usage in percent since the previous call, in
  // the order of `stat` (0 for one that has no earlier reading).
  void read(const proc::StatFigures& stat, std::vector<float>& out);

 private:
  std::vector<ProcessorTicks> previous_;
};

}  // namespace halvix::sysinfo::linux_cpu
