// The facility on Linux, read from /proc and /sys: one reader per area (processors, memory,
// processes, devices, filesystems, graphics processors, sensors, power supplies), each file of a
// refresh read once for all of them. Both roots are parameters so that tests can point it at
// fixture trees.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sysinfo/counter_totals.hpp"
#include "sysinfo/linux/devices.hpp"
#include "sysinfo/linux/filesystems.hpp"
#include "sysinfo/linux/gpu_reader.hpp"
#include "sysinfo/linux/link_state.hpp"
#include "sysinfo/linux/power_supply_reader.hpp"
#include "sysinfo/linux/proc_file.hpp"
#include "sysinfo/linux/proc_text.hpp"
#include "sysinfo/linux/processes.hpp"
#include "sysinfo/linux/processors.hpp"
#include "sysinfo/linux/sensor_reader.hpp"
#include "sysinfo/linux/timex.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo {

using linux_devices::InterfaceAddress;
using linux_devices::system_addresses;

// What the facility reads beyond /proc and /sys; tests give their own.
struct DeviceSources {
  linux_devices::Addresses addresses = system_addresses;
  std::string nvidia_library = linux_gpu::kNvidiaLibrary;      // empty: none is loaded
  linux_timex::Adjtimex clock = linux_timex::system_adjtimex;  // empty: no clock discipline
  // The mount points' space: the mounts come from <proc>/self/mountinfo, their space does not.
  linux_filesystems::Statvfs statvfs = linux_filesystems::system_statvfs;
};

class LinuxSystem : public System {
 public:
  // Opens the roots; FirstRefreshed<LinuxSystem> also makes the first full refresh, and nothing
  // else reads the machine before a refresh does. `devices` bounds the memory of vanished
  // network interfaces and disks; `held_files`, the processes' files kept open between refreshes.
  explicit LinuxSystem(std::string proc_root = "/proc", std::string sys_root = "/sys",
                       CounterMemory devices = {}, std::size_t held_files = default_held_files(),
                       DeviceSources sources = {});
  ~LinuxSystem() override;
  LinuxSystem(const LinuxSystem&) = delete;
  LinuxSystem& operator=(const LinuxSystem&) = delete;

  // Entries held in every per-device table (counters and classifications together).
  std::size_t device_entries() const { return devices_.entries(); }

  // Half of the files that this process may have open, so that the rest of the program always
  // has as many again, and no more than the kernel memory they take allows.
  static std::size_t default_held_files();

 protected:
  // Reads <proc>/stat once for the processors and the processes' shares alike. A count is the
  // entries of the /proc listing and the kernel's own count of threads; in a process namespace
  // of its own, where that count covers the whole host, it comes from a listing.
  void read(const Request& request) override;

 private:
  // This refresh's /proc/stat into stat_; null when it cannot be read.
  const proc::StatFigures* read_stat(SinceBoot* boot);
  void read_clock_and_speed(bool speed, SinceBoot* boot);
  void read_processes(const Request& request, const proc::StatFigures* stat, SinceBoot* boot);
  void read_devices(bool details, SinceBoot* boot);
  void read_gpus();
  // What only the endpoint serves, after the devices: their links, the network stack's counters,
  // the kernel's tallies and its clock.
  void read_kernel_figures(SinceBoot& boot);

  int proc_fd_ = -1;
  int sys_fd_ = -1;
  std::uint64_t ticks_per_second_ = 100;
  // The current frequency for the endpoint only where cpufreq gives it: /proc/cpuinfo's figures
  // (a virtual machine's fixed host figure, mostly) cost about as much as the rest of a reading.
  bool has_cpufreq_ = false;
  proc::SourceFiles files_;
  proc::StatFigures stat_;
  std::vector<proc::MountLine> mounts_;
  std::string self_buffer_;
  std::optional<std::uint64_t> machine_threads_;  // from this refresh's /proc/loadavg

  linux_cpu::Usages usages_;
  linux_cpu::SpeedReader speed_reader_;
  linux_processes::ProcessTable processes_;
  linux_devices::DeviceTable devices_;
  linux_sensors::SensorReader sensors_;
  linux_power::PowerSupplyReader power_;
  linux_links::LinkReader links_;
  std::string nvidia_library_;
  linux_timex::Adjtimex clock_;
  linux_filesystems::Statvfs statvfs_;
  std::optional<linux_gpu::GpuReader> gpus_;  // made by the first refresh that asks for them
};

}  // namespace halvix::sysinfo
