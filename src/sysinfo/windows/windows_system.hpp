// The facility on Windows: processor and process figures from the native query interface (one
// call lists every process with its times, working set, parent and name; a process is opened
// only once, as it first appears, for its owner), memory from GlobalMemoryStatusEx, network
// counters of the hardware interfaces from GetIfTable2, disk counters from the disk
// performance request on each physical drive the system lists, and graphics processors from
// DXGI with their load and memory from the performance counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "accounting.hpp"
#include "nt_api.hpp"
#include "sysinfo/counter_totals.hpp"
#include "sysinfo/owners.hpp"
#include "sysinfo/system.hpp"
#include "system_facts.hpp"

namespace halvix::sysinfo {

class WindowsSystem : public System {
 public:
  // Looks up the native entry points and reads the processor facts; Ready<WindowsSystem> also
  // makes the first full refresh.
  WindowsSystem();
  ~WindowsSystem() override;
  WindowsSystem(const WindowsSystem&) = delete;
  WindowsSystem& operator=(const WindowsSystem&) = delete;

 protected:
  // One process snapshot, and one reading of the processor times next to it that serves both
  // the processors' usages and the clock of the processes' shares. A count walks the same
  // snapshot for its counts alone: no name, share or state.
  void read(const Request& request) override;

 private:
  struct Seen {
    std::uint64_t create_time;
    std::uint64_t processor_time;
    std::uint64_t io_bytes;    // read + written, as the listing counts them
    const std::string* owner;  // kept by owners_; empty when the token could not be read
  };

  void read_facts();
  bool read_power();  // fills power_, one entry per installed processor
  void read_processors(bool times_read, bool speed);
  void read_memory();
  void read_memory_detail();

  bool read_processor_times(std::vector<windows::ProcessorTimes>& out);
  // Fills process_buffer_ with one snapshot; returns the bytes it holds, 0 on failure.
  std::size_t query_processes();
  // The snapshot's `filled` bytes; `times`, the processor times read next to it (none when they
  // could not be read).
  void read_processes(std::size_t filled, std::span<const windows::ProcessorTimes> times);
  ProcessCounts count_processes(std::size_t filled) const;
  // Each with its entries; `details` reads the addresses, or the drives' models and sizes.
  void read_network(bool details);
  void read_disks(bool details);
  void read_addresses();
  // The adapters (once) and the counters' query (opened once), then one collection of it.
  void read_gpus();
  void read_adapters();
  void open_gpu_query();
  std::u16string device_names();

  windows::nt::QuerySystemInformation query_ = nullptr;
  windows::nt::QuerySystemInformationEx query_ex_ = nullptr;

  std::vector<windows::nt::ProcessorPerformance> performance_buffer_;
  std::vector<windows::ProcessorTimes> processor_times_;
  std::vector<windows::ProcessorTimes> processor_scratch_;

  std::vector<std::uint64_t> process_buffer_;
  std::u16string name_scratch_;
  std::unordered_map<std::uint32_t, Seen> seen_;
  std::unordered_map<std::uint32_t, Seen> seen_scratch_;
  OwnerNames<std::string> owners_;    // by the SID's binary form
  std::uint64_t previous_clock_ = 0;  // all processors' time at the previous process reading
  bool have_clock_ = false;

  CounterTotals<std::uint64_t> network_;  // by interface identifier: bytes in and out
  // By physical drive number: bytes read and written, and milliseconds not idle.
  CounterTotals<std::uint64_t, 3> disks_;
  struct Addresses {
    std::string ipv4;
    std::string ipv6;
  };
  std::unordered_map<std::uint64_t, Addresses> addresses_;  // by interface identifier
  struct DriveFacts {
    std::string model;
    std::optional<std::uint64_t> capacity;
  };
  std::unordered_map<unsigned, DriveFacts> drives_;  // by number, read with the details

  struct Adapter {
    std::uint64_t luid;
    std::string name;
    std::optional<std::uint64_t> memory_total;
  };
  std::vector<Adapter> adapters_;
  bool adapters_read_ = false;
  // The performance counters' query and its two wildcard counters (null where the system lacks
  // the counter set); a rate needs two collections, so the first gives no load.
  void* gpu_query_ = nullptr;
  void* engine_counter_ = nullptr;
  void* memory_counter_ = nullptr;
  bool gpu_collected_ = false;
  std::vector<std::uint64_t> gpu_values_;  // the counter array's buffer, 8-byte aligned
  std::vector<windows::EngineUse> engine_uses_;

  std::vector<windows::nt::ProcessorPower> power_;
  std::vector<std::uint32_t> current_mhz_;
  std::vector<std::uint64_t> page_file_buffer_;
  std::vector<windows::ThreadStatus> thread_scratch_;
  std::u16string device_names_;  // QueryDosDevice's buffer, kept between refreshes

  struct {
    bool lookup = false, power = false, processors = false, memory = false, processes = false,
         network = false, disks = false;
  } failed_;
};

}  // namespace halvix::sysinfo
