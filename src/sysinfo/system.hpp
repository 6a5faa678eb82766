// The system-information facility: one interface, one implementation per operating system.
// An object is created once with a first full refresh and then refreshed in place; usage figures
// and processor shares are differences between two consecutive refreshes of the same object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace halvix::sysinfo {

struct Process {
  std::uint32_t pid = 0;
  std::string name;          // UTF-8; anything that was not valid text is replaced by U+FFFD
  float cpu = 0.0f;          // percent of one logical processor over the last process refresh
  std::uint64_t memory = 0;  // resident bytes
  // When the process started, in the system's own count (Linux: clock ticks since boot;
  // Windows: microseconds since 1970). With the pid it names one process: a recycled pid comes
  // with another start time. Below 2^53, so the page reads it back exactly.
  std::uint64_t start_time = 0;
};

// Byte counters accumulated since the object was created. They never go backwards: a device
// counter that drops (interface re-created, driver reset) contributes its new value, not a
// negative step, so differences between two readings are always real traffic.
struct IoTotals {
  std::uint64_t net_rx = 0;  // every network interface but loopback
  std::uint64_t net_tx = 0;
  std::uint64_t disk_read = 0;  // whole block devices, not partitions, loop or ram devices
  std::uint64_t disk_write = 0;
};

class System {
 public:
  virtual ~System() = default;

  virtual void refresh_processors() = 0;
  virtual void refresh_memory() = 0;
  // Takes a new snapshot of every process: ended ones are gone, new ones present.
  virtual void refresh_processes() = 0;
  virtual void refresh_io() = 0;

  // Usage of each logical processor in percent (0 to 100), in a fixed order.
  virtual const std::vector<float>& processor_usages() const = 0;
  virtual std::uint64_t total_memory() const = 0;
  virtual std::uint64_t available_memory() const = 0;
  virtual const std::vector<Process>& processes() const = 0;
  virtual IoTotals io_totals() const = 0;
};

// The facility of the operating system this was built for, already refreshed once in full.
std::unique_ptr<System> make_system();

}  // namespace halvix::sysinfo
