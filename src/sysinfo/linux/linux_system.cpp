#include "sysinfo/linux/linux_system.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "sysinfo/linux/kernel_counters.hpp"
#include "sysinfo/linux/memory.hpp"
#include "sysinfo/linux/network_stats.hpp"
#include "sysinfo/linux/since_boot.hpp"

namespace halvix::sysinfo {

// A session's soft limit is usually 1,024, for programs that watch descriptors with select(),
// whose sets end there; the hard limit is the system's real bound. Nothing here uses select():
// the metrics endpoint's HTTP server polls (MHD_USE_POLL_INTERNAL_THREAD), and so do GTK and GLib.
void raise_open_file_limit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= files.rlim_max) return;
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);  // on failure the budget is half of the limit as it was
}

std::size_t LinuxSystem::default_held_files() {
  // A held file keeps the page that the kernel wrote its text into (4 KB measured), charged to
  // this program: 4,096 files, the stat and io of some 2,000 processes, take 16 MB, which leaves
  // the exporter service most of its 64 MB. Files beyond them are opened afresh each time.
  constexpr rlim_t kMostHeld = 4096;
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return 0;
  return static_cast<std::size_t>(std::min(files.rlim_cur / 2, kMostHeld));
}

LinuxSystem::LinuxSystem(std::string proc_root, std::string sys_root, CounterMemory devices,
                         std::size_t held_files, DeviceSources sources)
    : proc_fd_(proc::open_folder(proc_root)),
      sys_fd_(proc::open_folder(sys_root)),
      files_(proc_fd_),
      processes_(proc_fd_, held_files),
      devices_(sys_fd_, devices, std::move(sources.addresses)),
      sensors_(sys_fd_),
      power_(sys_fd_),
      links_(sys_fd_),
      nvidia_library_(std::move(sources.nvidia_library)),
      clock_(std::move(sources.clock)),
      statvfs_(std::move(sources.statvfs)) {
  facts_ = linux_cpu::read_facts(proc_fd_, sys_fd_);
  const long hz = ::sysconf(_SC_CLK_TCK);
  if (hz > 0) ticks_per_second_ = static_cast<std::uint64_t>(hz);
  has_cpufreq_ =
      sys_fd_ >= 0 &&
      ::faccessat(sys_fd_, "devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", F_OK, 0) == 0;
}

LinuxSystem::~LinuxSystem() {
  if (proc_fd_ >= 0) ::close(proc_fd_);
  if (sys_fd_ >= 0) ::close(sys_fd_);
}

void LinuxSystem::read(const Request& request) {
  // The counters since boot come with a whole refresh, never with the process list alone.
  SinceBoot* boot =
      request.since_boot && !request.processes_alone ? &readings_.since_boot : nullptr;
  if (boot != nullptr) {
    boot->sources.clear();
    boot->ticks_per_second = ticks_per_second_;
  }
  files_.log_to(boot != nullptr ? &boot->sources : nullptr);
  const proc::StatFigures* stat = read_stat(boot);
  bool memory_ok = false;
  if (!request.processes_alone) {
    usages_.read(stat_, readings_.processor_usages);
    read_clock_and_speed(request.processor_speed, boot);
    const auto meminfo = files_.read("/proc/meminfo");
    memory_ok = meminfo.has_value();
    linux_memory::read_memory(meminfo, readings_, boot);
  }
  // Its count of threads serves a count, and the endpoint's load averages.
  machine_threads_.reset();
  if (boot != nullptr || request.processes == ProcessDemand::count) {
    const auto loadavg = files_.read("/proc/loadavg");
    if (loadavg) machine_threads_ = proc::parse_loadavg_threads(*loadavg);
    if (boot != nullptr) {
      boot->load = loadavg ? proc::parse_load_averages(*loadavg) : std::nullopt;
      boot->threads = machine_threads_;
    }
  }
  if (boot != nullptr) {
    linux_since_boot::read_pressure(files_, *boot);
    linux_since_boot::read_names(files_, *boot);
  }
  read_processes(request, stat, boot);
  if (request.processes_alone) return;
  read_devices(request.device_details, boot);
  if (request.filesystems)
    linux_filesystems::read_filesystems(files_, mounts_, statvfs_, readings_.filesystems);
  if (boot != nullptr) {
    read_kernel_figures(*boot);
    boot->self = processes_.read_self(self_buffer_);
    boot->complete = stat != nullptr && memory_ok;
  }
  if (request.gpus) read_gpus();
  sensors_.read(readings_.sensors, boot != nullptr ? &boot->hwmon : nullptr,
                boot != nullptr ? &boot->thermal_zones : nullptr);
  power_.read(readings_.power, boot != nullptr ? &boot->power_supplies : nullptr);
}

void LinuxSystem::read_kernel_figures(SinceBoot& boot) {
  links_.read(boot.network, boot.links);
  linux_network_stats::read_sockets(files_, boot);
  linux_network_stats::read_tcp(files_, boot);
  linux_network_stats::read_conntrack(files_, boot);
  linux_kernel_counters::read_vmstat(files_, boot);
  linux_kernel_counters::read_file_handles(files_, boot);
  boot.clock = linux_timex::read_clock(clock_);
}

const proc::StatFigures* LinuxSystem::read_stat(SinceBoot* boot) {
  const auto text = files_.read("/proc/stat");
  proc::parse_stat(text.value_or(std::string_view()), stat_);
  if (boot != nullptr) {
    boot->processors = stat_.processors;
    boot->boot_time = stat_.boot_time;
    boot->running = stat_.running;
    boot->blocked = stat_.blocked;
  }
  return text ? &stat_ : nullptr;
}

void LinuxSystem::read_clock_and_speed(bool speed, SinceBoot* boot) {
  const auto uptime = files_.read("/proc/uptime", false);
  readings_.uptime_seconds = uptime ? proc::parse_uptime(*uptime) : std::nullopt;
  const bool boot_speed = boot != nullptr && has_cpufreq_;
  const auto now = speed || boot_speed ? speed_reader_.read(files_, sys_fd_) : std::nullopt;
  readings_.processor_speed = speed ? now : std::nullopt;
  if (boot != nullptr) boot->processor_speed = boot_speed ? now : std::nullopt;
}

void LinuxSystem::read_processes(const Request& request, const proc::StatFigures* stat,
                                 SinceBoot* boot) {
  const ProcessDemand demand = request.processes;
  // In a process namespace of its own the kernel's count of threads covers the whole host: a
  // count there comes from a listing.
  const bool list = demand == ProcessDemand::list ||
                    (demand == ProcessDemand::count && !processes_.whole_machine_listed());
  std::uint64_t entries = 0;
  if (list) {
    entries = processes_.read(readings_.processes, stat, request.process_io);
  } else if (demand == ProcessDemand::count || boot != nullptr) {
    entries = processes_.count_entries();
  }
  if (demand == ProcessDemand::count) {
    readings_.counts.reset();
    if (processes_.listed() && list) {
      readings_.counts = counts_of(readings_.processes);
    } else if (processes_.listed() && machine_threads_) {
      readings_.counts = ProcessCounts{.processes = entries, .threads = *machine_threads_};
    }
  }
  if (boot != nullptr) boot->processes = entries;
}

void LinuxSystem::read_devices(bool details, SinceBoot* boot) {
  devices_.read_interfaces(files_.read("/proc/net/dev"), details, readings_, boot);
  devices_.read_disks(files_.read("/proc/diskstats"), details, readings_, boot);
}

void LinuxSystem::read_gpus() {
  if (!gpus_) gpus_.emplace(sys_fd_, nvidia_library_);
  gpus_->read(readings_.gpus);
}

std::unique_ptr<System> make_system() { return std::make_unique<FirstRefreshed<LinuxSystem>>(); }

}  // namespace halvix::sysinfo
