// The processors on Linux: the facts read once (model, topology, base frequency) from
// /proc/cpuinfo and /sys/devices/system/cpu, and the current frequency, read while it is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sysinfo/system.hpp"

namespace halvix::sysinfo::linux_cpu {

// The processor numbers of a kernel list such as "0-3,8,10-11"; empty for a malformed one.
std::vector<std::uint32_t> parse_cpu_list(std::string_view list);

// The model of the first processor that names one in a /proc/cpuinfo text; empty when none does.
std::string model_name(std::string_view cpuinfo);

// Mean of the "cpu MHz" lines of a /proc/cpuinfo text, in Hz; none when it has no such line.
std::optional<std::uint64_t> cpuinfo_speed(std::string_view cpuinfo);

// Reads the facts below the two roots (file descriptors of /proc and /sys).
ProcessorFacts read_facts(int proc_fd, int sys_fd);

// The mean current frequency of the online processors in Hz: each one's cpufreq
// scaling_cur_freq, or where any of them has none, /proc/cpuinfo's figures.
class SpeedReader {
 public:
  std::optional<std::uint64_t> read(int proc_fd, int sys_fd);

 private:
  std::string buffer_;
  std::string path_;
};

}  // namespace halvix::sysinfo::linux_cpu
