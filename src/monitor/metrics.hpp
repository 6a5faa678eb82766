// The record that the sampler publishes once per cycle, and its JSON text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvix::monitor {

struct ProcessInfo {
  std::uint32_t pid = 0;
  // UTF-8. The text stays where it is kept (the facility's process list, for the sampler's
  // record), so a record is read before that list is refreshed again.
  std::string_view name;
  float cpu = 0.0f;  // percent of one logical processor; may exceed 100
  std::uint64_t memory = 0;
  std::uint64_t start_time = 0;  // with pid, names the process (sysinfo::Process::start_time)
  // Appended after the keys above; an empty optional is written as null.
  std::string_view state = "running";  // see process_state_name()
  std::uint32_t threads = 0;
  std::optional<std::uint64_t> disk_speed;  // bytes read + written per second
  std::uint32_t ppid = 0;                   // the parent's pid; 0 for none
  std::string_view user;                    // the owner's name, kept where name is; may be empty
};

// The device entries hold text that stays where it is kept (the facility's readings), as
// ProcessInfo's name does.
struct DiskInfo {
  std::string_view name;
  std::string_view model;        // "" where the system does not tell
  std::uint64_t read_speed = 0;  // bytes per second
  std::uint64_t write_speed = 0;
  float busy = 0.0f;                      // percent of the interval with I/O in flight
  std::optional<std::uint64_t> capacity;  // bytes
};

struct InterfaceInfo {
  std::string_view name;
  std::string_view kind = "wired";  // see interface_kind_name()
  std::uint64_t rx_speed = 0;       // bytes per second
  std::uint64_t tx_speed = 0;
  std::string_view ipv4;  // "" when it has none
  std::string_view ipv6;
  std::optional<std::uint64_t> link_speed;  // bits per second
};

struct GpuInfo {
  std::string_view name;
  std::optional<float> load;  // percent
  std::optional<std::uint64_t> memory_used;
  std::optional<std::uint64_t> memory_total;
};

// A sensor's figures in its unit: degrees Celsius, revolutions per minute or volts.
struct SensorInfo {
  std::string_view chip{};
  std::string_view device{};  // "" where the chip belongs to no device
  std::string_view label{};
  std::string_view kind = "temperature";  // see sysinfo::kind_word()
  std::optional<float> value{};           // null when the input fails to read
  std::optional<float> high{};
  std::optional<float> critical{};
};

struct BatteryInfo {
  std::string_view name{};
  std::optional<float> charge{};                 // percent
  std::string_view state = "unknown";            // see sysinfo::state_word()
  std::optional<float> power{};                  // watts
  std::optional<std::uint64_t> time_to_empty{};  // seconds
  std::optional<std::uint64_t> time_to_full{};
  std::optional<float> health{};  // percent of the design capacity
  std::optional<std::uint32_t> cycle_count{};
};

// A mounted filesystem, as FilesystemFigures holds it; sizes in bytes.
struct FilesystemInfo {
  std::string_view device{};
  std::string_view mount_point{};
  std::string_view type{};
  std::optional<std::uint64_t> size{};
  std::optional<std::uint64_t> used{};
  std::optional<std::uint64_t> available{};  // what a user without privileges may still fill
  bool read_only = false;
};

struct SystemMetrics {
  float cpu_usage = 0.0f;
  std::uint64_t ram_total = 0;
  std::uint64_t ram_used = 0;
  // Memory that programs can have at once without writing anything to disk; the record's
  // wire form has called it "ram_free" from the first, and keeps that key.
  std::uint64_t ram_available = 0;
  std::uint64_t disk_read_speed = 0;
  std::uint64_t disk_write_speed = 0;
  std::uint64_t net_rx_speed = 0;
  std::uint64_t net_tx_speed = 0;
  std::vector<ProcessInfo> all_processes;
  // False when the cycle sent no list (no one looks at it): all_processes is then written as
  // null, and holds nothing.
  bool processes_listed = true;
  // Appended after the nine keys above; an empty optional is written as null: the machine does
  // not expose the figure, or it is read only while a view shows it.
  std::vector<float> cpu_usages;  // percent, each logical processor in the facility's order
  std::optional<std::uint64_t> cpu_speed;     // Hz, mean current frequency
  std::optional<std::uint64_t> thread_count;  // threads of all processes; null when none was read
  std::optional<std::uint64_t> uptime;        // seconds
  std::optional<std::uint64_t> ram_committed;
  std::optional<std::uint64_t> ram_cached;
  std::optional<std::uint64_t> swap_total;
  std::optional<std::uint64_t> swap_used;
  // Read once by the facility and repeated in every record, so that one record says it all.
  std::string cpu_model;
  std::uint32_t cpu_logical = 0;
  std::optional<std::uint32_t> cpu_sockets;
  std::optional<std::uint32_t> cpu_cores;
  std::optional<std::uint64_t> cpu_base_speed;  // Hz
  // Processes in the table, sent also when the list is not; null when none was read.
  std::optional<std::uint64_t> process_count;
  // When the cycle measured, in milliseconds since 1970 (UTC): a sample may reach its reader
  // later than it was taken (a hidden window gets its samples when it is shown again).
  std::uint64_t sampled_at = 0;
  // Appended after sampled_at: every whole disk, every interface but loopback that is up or has
  // carried traffic, every graphics processor the system tells of; empty lists where none.
  std::vector<DiskInfo> disks;
  std::vector<InterfaceInfo> interfaces;
  std::vector<GpuInfo> gpus;
  // Appended after gpus: every sensor input and battery (empty lists where none), and whether the
  // machine runs on mains power (null where the system does not say).
  std::vector<SensorInfo> sensors;
  std::vector<BatteryInfo> batteries;
  std::optional<bool> mains_power;
  // Appended after mains_power: every mounted real filesystem as last read (they are read again
  // only while a view shows them); an empty list before the first reading.
  std::vector<FilesystemInfo> filesystems;
};

// Compact JSON, keys in declaration order (the table in metrics_json.cpp).
std::string to_json(const SystemMetrics& metrics);
// The same text appended to `out`, so that a caller may write into a buffer it keeps.
void append_json(std::string& out, const SystemMetrics& metrics);

// Appends the shortest text that reads back as the same 32-bit value (null when not finite).
void append_json_float(std::string& out, float value);
// Appends a JSON string literal of UTF-8 text.
void append_json_string(std::string& out, std::string_view text);

}  // namespace halvix::monitor
