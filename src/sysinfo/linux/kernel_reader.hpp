// The machine's own counters and gauges as the kernel keeps them, read afresh at each call: what
// the metrics endpoint serves. Nothing is a difference between two readings (a counter since
// boot is the kernel's own), so a reading costs nothing while nobody asks for one. Both roots are
// parameters so that tests can point the reader at fixture trees.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sysinfo/device_rules.hpp"
#include "sysinfo/linux/proc_file.hpp"
#include "sysinfo/linux/proc_text.hpp"
#include "sysinfo/linux/processor_facts.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo {

struct NetDeviceCounters {
  std::string device;
  std::uint64_t receive_bytes = 0, receive_packets = 0, receive_errors = 0, receive_drops = 0;
  std::uint64_t transmit_bytes = 0, transmit_packets = 0, transmit_errors = 0, transmit_drops = 0;
};

struct DiskCounters {
  std::string device;
  std::uint64_t read_bytes = 0, written_bytes = 0;
  std::uint64_t reads = 0, writes = 0;  // operations completed
  std::uint64_t busy_ms = 0;            // time with at least one operation in flight
};

struct FilesystemFigures {
  std::string device, fstype, mountpoint;
  std::uint64_t size_bytes = 0, free_bytes = 0,
                avail_bytes = 0;  // avail: what a non-root user may use
};

struct PressureFigures {
  std::string_view resource;  // "cpu", "memory", "io"
  proc::PressureTotals totals;
};

// One process as the kernel counts it.
struct ProcessCounters {
  std::uint32_t pid = 0;
  std::uint64_t start_time = 0;  // clock ticks after boot: with the pid it names one process
  std::string name;              // as the window shows it (sysinfo::Process::name)
  std::uint64_t cpu_ticks = 0;   // user + system time since it started
  std::uint64_t resident_bytes = 0;
};

// This program's own process.
struct SelfFigures {
  std::uint64_t cpu_ticks = 0;
  std::uint64_t resident_bytes = 0;
  std::uint64_t start_time = 0;  // clock ticks after boot
  std::optional<std::uint64_t> open_files;
};

// Whether one source file could be read, for the endpoint's own health.
struct SourceRead {
  std::string_view file;  // as the kernel names it, "/proc/stat"
  bool ok = false;
};

struct KernelReading {
  proc::StatFigures stat;
  std::uint64_t ticks_per_second = 100;  // USER_HZ, the unit of every tick count here
  proc::MemoryFigures memory;
  std::optional<std::uint64_t> buffers, swap_free;
  std::optional<proc::LoadAverages> load;
  std::optional<std::uint64_t> threads;  // every thread on the machine (/proc/loadavg)
  std::uint64_t processes = 0;           // entries of the /proc listing
  std::vector<NetDeviceCounters> network;
  std::vector<DiskCounters> disks;
  std::vector<FilesystemFigures> filesystems;
  std::vector<PressureFigures> pressure;
  std::optional<std::uint64_t> processor_speed;  // mean current frequency, Hz
  std::string hostname, kernel;
  std::vector<ProcessCounters> process_list;  // only when asked for
  std::optional<SelfFigures> self;
  std::vector<SourceRead> sources;
};

class KernelReader {
 public:
  struct Roots {
    std::string proc = "/proc";
    std::string sys = "/sys";
    // The first of these that names the system gives its name, read once.
    std::vector<std::string> os_release = {"/etc/os-release", "/usr/lib/os-release"};
  };
  explicit KernelReader(Roots roots);
  KernelReader() : KernelReader(Roots{}) {}
  ~KernelReader();
  KernelReader(const KernelReader&) = delete;
  KernelReader& operator=(const KernelReader&) = delete;

  const ProcessorFacts& facts() const { return facts_; }
  const std::string& os() const { return os_; }

  // Reads everything into `out` (its capacity reused), every process too when asked. false when
  // a source that every reading needs (/proc/stat, /proc/meminfo) could not be read.
  bool read(KernelReading& out, bool processes);

 private:
  bool read_file(KernelReading& out, std::string_view file, const char* path);
  void read_devices(KernelReading& out);
  void read_filesystems(KernelReading& out);
  void read_processes(KernelReading& out, bool list);
  void read_self(KernelReading& out);

  struct Named {
    std::uint64_t start_time = 0;
    std::string comm;
    std::string name;
    bool seen = false;
    proc::HeldFile stat_file;
  };

  int proc_fd_ = -1;
  int sys_fd_ = -1;
  ProcessorFacts facts_;
  std::string os_;
  std::uint64_t page_size_ = 4096;
  std::string buffer_;
  std::vector<proc::DeviceRow> rows_;
  std::vector<proc::MountLine> mounts_;
  std::string class_buffer_;
  std::vector<std::string> names_scratch_;
  // What each listed device is to its bytes, decided when it appears.
  std::unordered_map<std::string, Carrier> interface_carrier_, disk_carrier_;
  // Resolved names and held stat files, kept while the process lives.
  std::unordered_map<std::uint32_t, Named> names_;
  proc::HeldBudget held_;
  // The current frequency only where cpufreq gives it: /proc/cpuinfo's figures (a virtual
  // machine's fixed host figure, mostly) cost the kernel about as much as the rest of a reading.
  bool has_cpufreq_ = false;
  linux_cpu::SpeedReader speed_reader_;
};

}  // namespace halvix::sysinfo
