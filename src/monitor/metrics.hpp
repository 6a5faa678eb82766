// The record that the sampler publishes once per cycle, and its JSON text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvix::monitor {

struct ProcessInfo {
  std::uint32_t pid = 0;
  std::string name;  // UTF-8
  float cpu = 0.0f;  // percent of one logical processor; may exceed 100
  std::uint64_t memory = 0;
  std::uint64_t start_time = 0;  // with pid, names the process (sysinfo::Process::start_time)
};

struct SystemMetrics {
  float cpu_usage = 0.0f;
  std::uint64_t ram_total = 0;
  std::uint64_t ram_used = 0;
  std::uint64_t ram_free = 0;
  std::uint64_t disk_read_speed = 0;
  std::uint64_t disk_write_speed = 0;
  std::uint64_t net_rx_speed = 0;
  std::uint64_t net_tx_speed = 0;
  std::vector<ProcessInfo> all_processes;
};

// Compact JSON, keys in declaration order.
std::string to_json(const SystemMetrics& metrics);

// Appends the shortest text that reads back as the same 32-bit value (null when not finite).
void append_json_float(std::string& out, float value);
// Appends a JSON string literal of UTF-8 text.
void append_json_string(std::string& out, std::string_view text);

}  // namespace halvix::monitor
