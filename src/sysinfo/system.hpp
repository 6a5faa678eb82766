// The system-information facility: one interface, one implementation per operating system.
// An object is created once with a first full refresh and then refreshed in place; usage figures
// and processor shares are differences between two consecutive refreshes of the same object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvix::sysinfo {

// What a process is doing, as far as the system tells it apart.
enum class ProcessState : std::uint8_t {
  running,    // on a processor or ready for one
  sleeping,   // waiting for an event
  disk_wait,  // waiting for a device, not interruptible
  idle,       // a kernel thread with nothing to do
  stopped,    // stopped by a signal or a debugger, or every thread suspended
  zombie,     // ended, not yet collected by its parent
};

// The longest process name handed out, in bytes: room for any file name (255 bytes), and a bound
// on what a process of anyone's can make each sample weigh, however long the name it gives itself.
inline constexpr std::size_t kNameBytes = 256;

struct Process {
  std::uint32_t pid = 0;
  // UTF-8; anything that was not valid text is replaced by U+FFFD; at most kNameBytes, cut where
  // a character ends.
  std::string name;
  float cpu = 0.0f;          // percent of one logical processor over the last process refresh
  std::uint64_t memory = 0;  // resident bytes
  // When the process started, in the system's own count (Linux: clock ticks since boot;
  // Windows: microseconds since 1970). With the pid it names one process: a recycled pid comes
  // with another start time. Below 2^53, so the page reads it back exactly.
  std::uint64_t start_time = 0;
  ProcessState state = ProcessState::running;
  std::uint32_t threads = 0;
  // Bytes read and written by the process since the previous process refresh; none while its
  // counters are not read (see Detail), cannot be read (another user's process) or have no
  // earlier reading to compare with.
  std::optional<std::uint64_t> disk_bytes;
};

// Facts about the processors that do not change while the machine runs; read once. A fact the
// machine does not expose is left empty, never guessed.
struct ProcessorFacts {
  std::string model;                     // e.g. "AMD Ryzen 7 5800X 8-Core Processor"; may be empty
  std::uint32_t logical = 0;             // logical processors online
  std::optional<std::uint32_t> sockets;  // physical packages
  std::optional<std::uint32_t> cores;    // physical cores over all packages
  std::optional<std::uint64_t> base_hz;  // the processor's rated (base) frequency
};

// Memory figures beyond the total and the available amount; empty where the system has none.
struct MemoryDetail {
  std::optional<std::uint64_t> committed;  // commit charge: memory promised to all processes
  std::optional<std::uint64_t> cached;     // file data held in memory
  std::optional<std::uint64_t> swap_total;
  std::optional<std::uint64_t> swap_used;
};

// Figures that cost a read per processor or per process, asked for only while a view shows them.
struct Detail {
  bool processor_speed = false;  // refresh_processors measures the current frequency
  bool process_io = false;       // refresh_processes reads every process's I/O counters
  bool operator==(const Detail&) const = default;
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

// How many processes and threads the machine runs.
struct ProcessCounts {
  std::uint64_t processes = 0;
  std::uint64_t threads = 0;
};

// The counts of a listing of every process.
inline ProcessCounts counts_of(const std::vector<Process>& listing) {
  ProcessCounts counts{.processes = listing.size()};
  for (const Process& p : listing) counts.threads += p.threads;
  return counts;
}

class System {
 public:
  virtual ~System() = default;

  virtual void refresh_processors() = 0;
  virtual void refresh_memory() = 0;
  // Takes a new snapshot of every process: ended ones are gone, new ones present.
  virtual void refresh_processes() = 0;
  virtual void refresh_io() = 0;
  // The counts alone, for a view that shows them but no process: where the system keeps them, at
  // a fraction of a refresh's cost. This default takes them from a refresh. None when the system
  // gives no listing.
  virtual std::optional<ProcessCounts> count_processes() {
    refresh_processes();
    return counts_of(processes());
  }

  // Usage of each logical processor in percent (0 to 100), in a fixed order.
  virtual const std::vector<float>& processor_usages() const = 0;
  virtual std::uint64_t total_memory() const = 0;
  virtual std::uint64_t available_memory() const = 0;
  virtual const std::vector<Process>& processes() const = 0;
  virtual IoTotals io_totals() const = 0;

  // Chooses the costly figures that the following refreshes gather (none at creation).
  virtual void set_detail(Detail) {}
  virtual const ProcessorFacts& processor_facts() const {
    static const ProcessorFacts none;
    return none;
  }
  // Mean current frequency of the logical processors in Hz, from the latest processor refresh
  // that measured it.
  virtual std::optional<std::uint64_t> processor_speed() const { return std::nullopt; }
  // Time since the machine started, from the latest processor refresh.
  virtual std::optional<std::uint64_t> uptime_seconds() const { return std::nullopt; }
  virtual MemoryDetail memory_detail() const { return {}; }
};

// The facility of the operating system this was built for, already refreshed once in full.
std::unique_ptr<System> make_system();

// Lets this program have as many files open as the system allows it, so that the facility can
// keep every process's files open between refreshes. Each program calls it once at start, before
// its first facility is made.
void raise_open_file_limit();

}  // namespace halvix::sysinfo
