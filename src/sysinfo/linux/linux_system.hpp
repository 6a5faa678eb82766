// The facility on Linux, read from /proc and /sys. Both roots are parameters so that tests can
// point it at fixture trees.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sysinfo/counter_totals.hpp"
#include "sysinfo/device_rules.hpp"
#include "sysinfo/linux/gpu_reader.hpp"
#include "sysinfo/linux/proc_file.hpp"
#include "sysinfo/linux/proc_text.hpp"
#include "sysinfo/linux/processor_facts.hpp"
#include "sysinfo/owners.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo {

// One address of an interface, as text.
struct InterfaceAddress {
  std::string interface;
  bool ipv6 = false;
  std::string text;
};
// The machine's interface addresses, from getifaddrs(), in its order.
std::vector<InterfaceAddress> system_addresses();

// What the facility reads beyond /proc and /sys; tests give their own.
struct DeviceSources {
  std::function<std::vector<InterfaceAddress>()> addresses = system_addresses;
  std::string nvidia_library = linux_gpu::kNvidiaLibrary;  // empty: none is loaded
};

class LinuxSystem : public System {
 public:
  // Opens the roots; Ready<LinuxSystem> also makes the first full refresh. `devices` bounds the
  // memory of vanished network interfaces and disks; `held_files`, the processes' files kept open
  // between refreshes.
  explicit LinuxSystem(std::string proc_root = "/proc", std::string sys_root = "/sys",
                       CounterMemory devices = {}, std::size_t held_files = default_held_files(),
                       DeviceSources sources = {});
  ~LinuxSystem() override;
  LinuxSystem(const LinuxSystem&) = delete;
  LinuxSystem& operator=(const LinuxSystem&) = delete;

  // Entries held in every per-device table (counters and classifications together).
  std::size_t device_entries() const {
    return interfaces_.remembered() + disks_.remembered() + interface_kinds_.size() +
           disk_kinds_.size();
  }

  // Half of the files that this process may have open, so that the rest of the program always
  // has as many again, and no more than the kernel memory they take allows.
  static std::size_t default_held_files();

 protected:
  // Reads <proc>/stat once for the processors and the processes' shares alike. A count is the
  // entries of the /proc listing and the kernel's own count of threads; in a process namespace
  // of its own, where that count covers the whole host, it comes from a listing.
  void read(const Request& request) override;

 private:
  using CpuLine = proc::CpuLine;
  // What one process's previous reading left behind.
  struct ProcessState {
    std::uint64_t start_time = 0;  // tells a recycled pid from the process that had it before
    std::uint64_t cpu_time = 0;    // utime + stime, in clock ticks
    std::string comm;              // raw, to notice a rename or an exec
    std::uint64_t code_start = 0;  // to notice an exec that kept comm
    std::string name;              // UTF-8, ready to hand out
    std::string owner;             // the user's name, looked at when its program starts
    std::uint32_t generation = 0;  // the last refresh that saw it
    std::optional<std::uint64_t> io_bytes;  // read + written at the last reading of its io file
    proc::HeldFile stat_file;
    proc::HeldFile io_file;  // held only while the I/O counters are asked for
  };
  // What a listed device is, decided when it appears and kept while it stays listed, with the
  // details that are read only when asked for.
  struct InterfaceState {
    Carrier carrier = Carrier::stacked;
    NetworkKind kind = NetworkKind::virtual_;
    bool up = false;
    std::optional<std::uint64_t> speed;
    std::string ipv4;
    std::string ipv6;
  };
  struct DiskState {
    Carrier carrier = Carrier::part;
    std::string name;  // as shown
    std::string model;
    std::optional<std::uint64_t> capacity;
  };
  // Fills cpu_lines_ from <proc>/stat; false when it cannot be read.
  bool read_proc_stat();
  void read_processors();
  void read_clock_and_speed(bool speed);
  void read_memory();
  void read_processes(bool stat_ok, bool process_io);
  // The factor that turns a process's ticks into its share, from this refresh's /proc/stat.
  double share_scale(bool stat_ok, std::size_t& processor_count);
  // Carries one process's reading into its state (a new or recycled process starts afresh, a
  // renamed one is named again) and returns its share of the processors since the last one.
  float follow(ProcessState& state, const proc::ProcessStat& parsed, bool inserted,
               const char* pid_dir, double scale, float share_limit);
  // Forgets the processes that this refresh did not see, and lets their files go.
  void forget_unseen();
  std::optional<ProcessCounts> count_processes(bool stat_ok, bool process_io);
  void read_io(bool details);
  void read_interfaces(bool details);
  void read_disks(bool details);
  void read_interface_details(const std::string& name, InterfaceState& state,
                              const std::vector<InterfaceAddress>& addresses);
  // Bytes read and written since the previous reading of the process's io file, "<pid>/io".
  std::optional<std::uint64_t> disk_step(const char* io_path, ProcessState& state);
  // Reads one of a process's files through `file`, which keeps it open while the budget of held
  // files allows.
  ssize_t read_process_file(proc::HeldFile& file, const char* path, char* buf, std::size_t size);
  void release(proc::HeldFile& file);
  // The name of the user that owns <proc>/<pid>: the process's effective user (root for one that
  // made itself undumpable). Empty when the folder is gone.
  std::string owner_of(const char* pid_dir);
  InterfaceState classify_interface(const std::string& interface);
  DiskState classify_disk(const std::string& device);
  // The file `name` of a device's folder below /sys ("class/net/eth0/" + "speed"), its value.
  std::optional<std::string_view> device_value(const std::string& folder, const char* name);

  int proc_fd_ = -1;
  int sys_fd_ = -1;
  DIR* proc_dir_ = nullptr;  // kept open and rewound: listing /proc is part of every refresh
  // /proc lists every process of the machine, so the kernel's thread count matches its listing.
  bool whole_machine_listed_ = false;
  std::uint64_t page_size_ = 4096;

  std::string buffer_;  // reused by every whole-file read
  std::vector<CpuLine> cpu_lines_;
  std::vector<CpuLine> previous_cpus_;

  std::unordered_map<std::uint32_t, ProcessState> states_;
  proc::HeldBudget held_;  // the files of states_ held open
  std::uint64_t previous_total_ticks_ = 0;
  std::uint32_t generation_ = 0;
  bool first_process_refresh_ = true;

  // Received and sent bytes of every interface but loopback; the totals count by counts_once().
  CounterTotals<std::string> interfaces_;
  // Bytes read and written, and milliseconds busy, of every whole disk; the totals likewise.
  CounterTotals<std::string, 3> disks_;
  std::unordered_map<std::string, InterfaceState> interface_kinds_;
  std::unordered_map<std::string, DiskState> disk_kinds_;
  std::vector<proc::DeviceRow> rows_;  // one listing's devices, kept for its capacity
  std::vector<std::string> names_;     // their names, likewise

  linux_cpu::SpeedReader speed_reader_;
  DeviceSources sources_;
  linux_gpu::GpuReader gpus_;
  OwnerNames<uid_t> owners_;
};

}  // namespace halvix::sysinfo
