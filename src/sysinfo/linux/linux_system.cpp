#include "sysinfo/linux/linux_system.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "sysinfo/linux/accounts.hpp"
#include "sysinfo/linux/proc_file.hpp"
#include "sysinfo/linux/proc_kinds.hpp"
#include "sysinfo/linux/proc_text.hpp"

namespace halvix::sysinfo {
namespace {

using proc::next_number;
using proc::read_whole;

using proc::kSectorBytes;

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Whether our process lives in the machine's first process namespace, the one whose inode the
// kernel fixes (PROC_PID_INIT_INO); a container's /proc lists only its own processes.
bool in_initial_pid_namespace(int proc_fd) {
  char target[64];
  const ssize_t n = ::readlinkat(proc_fd, "self/ns/pid", target, sizeof target);
  return n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == "pid:[4026531836]";
}

}  // namespace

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

namespace {
int open_folder(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}
}  // namespace

LinuxSystem::LinuxSystem(std::string proc_root, std::string sys_root, CounterMemory devices,
                         std::size_t held_files, DeviceSources sources)
    : proc_fd_(open_folder(proc_root)),
      sys_fd_(open_folder(sys_root)),
      held_(held_files),
      interfaces_(devices),
      disks_(devices),
      sources_(std::move(sources)),
      gpus_(sys_fd_, sources_.nvidia_library),
      owners_(linux_accounts::account_name, [](const uid_t& uid) { return std::to_string(uid); }) {
  if (proc_fd_ >= 0) {
    const int list_fd = ::dup(proc_fd_);
    if (list_fd >= 0) {
      proc_dir_ = ::fdopendir(list_fd);
      if (proc_dir_ == nullptr) ::close(list_fd);
    }
  }
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0) page_size_ = static_cast<std::uint64_t>(page);
  facts_ = linux_cpu::read_facts(proc_fd_, sys_fd_);
  whole_machine_listed_ = proc_fd_ >= 0 && in_initial_pid_namespace(proc_fd_);
}

LinuxSystem::~LinuxSystem() {
  if (proc_dir_ != nullptr) ::closedir(proc_dir_);
  if (proc_fd_ >= 0) ::close(proc_fd_);
  if (sys_fd_ >= 0) ::close(sys_fd_);
}

void LinuxSystem::read(const Request& request) {
  const bool stat_ok = read_proc_stat();
  if (!request.processes_alone) {
    read_processors();
    read_clock_and_speed(request.processor_speed);
    read_memory();
  }
  if (request.processes == ProcessDemand::count)
    readings_.counts = count_processes(stat_ok, request.process_io);
  if (request.processes == ProcessDemand::list) read_processes(stat_ok, request.process_io);
  if (!request.processes_alone) read_io(request.device_details);
}

bool LinuxSystem::read_proc_stat() {
  cpu_lines_.clear();
  const bool ok = read_whole(proc_fd_, "stat", buffer_);
  if (ok) proc::parse_cpu_lines(buffer_, cpu_lines_);
  return ok;
}

void LinuxSystem::read_processors() {
  std::vector<float>& usages = readings_.processor_usages;
  usages.clear();
  for (std::size_t i = 0; i < cpu_lines_.size(); ++i) {
    const CpuLine& now = cpu_lines_[i];
    if (now.number < 0) continue;
    // Processors keep their place unless one went offline; look further only then.
    const CpuLine* before = nullptr;
    if (i < previous_cpus_.size() && previous_cpus_[i].number == now.number) {
      before = &previous_cpus_[i];
    } else {
      for (const CpuLine& p : previous_cpus_)
        if (p.number == now.number) before = &p;
    }
    float usage = 0.0f;
    if (before != nullptr) {
      // Per-processor iowait is known to step backwards; never let that count as time.
      const std::uint64_t busy = saturating_sub(now.times.busy, before->times.busy);
      const std::uint64_t idle = saturating_sub(now.times.idle, before->times.idle);
      if (busy + idle > 0) {
        usage = static_cast<float>(100.0 * static_cast<double>(busy) /
                                   static_cast<double>(busy + idle));
      }
    }
    usages.push_back(usage);
  }
  previous_cpus_ = cpu_lines_;  // a copy: the process reading still needs cpu_lines_
}

void LinuxSystem::read_clock_and_speed(bool speed) {
  readings_.uptime_seconds =
      read_whole(proc_fd_, "uptime", buffer_) ? proc::parse_uptime(buffer_) : std::nullopt;
  readings_.processor_speed = speed ? speed_reader_.read(proc_fd_, sys_fd_) : std::nullopt;
}

void LinuxSystem::read_memory() {
  if (!read_whole(proc_fd_, "meminfo", buffer_)) {
    readings_.total_memory = readings_.available_memory = 0;
    readings_.memory = {};
    return;
  }
  const proc::MemoryFigures m = proc::parse_meminfo(buffer_);
  readings_.total_memory = m.total;
  readings_.available_memory = m.available;
  readings_.memory = m.detail;
}

double LinuxSystem::share_scale(bool stat_ok, std::size_t& processor_count) {
  // The processes' times are shares of the time that all processors together had.
  std::uint64_t total_ticks = 0;
  processor_count = 0;
  if (stat_ok) {
    for (const CpuLine& c : cpu_lines_) {
      if (c.number < 0) {
        total_ticks = c.times.busy + c.times.idle;
      } else {
        ++processor_count;
      }
    }
  }
  const std::uint64_t elapsed_ticks =
      first_process_refresh_ ? 0 : saturating_sub(total_ticks, previous_total_ticks_);
  previous_total_ticks_ = total_ticks;
  first_process_refresh_ = false;
  return elapsed_ticks > 0
             ? 100.0 * static_cast<double>(processor_count) / static_cast<double>(elapsed_ticks)
             : 0.0;
}

void LinuxSystem::read_processes(bool stat_ok, bool process_io) {
  ++generation_;
  std::size_t processor_count = 0;
  const double scale = share_scale(stat_ok, processor_count);
  const float share_limit = 100.0f * static_cast<float>(processor_count);
  std::vector<Process>& processes = readings_.processes;

  std::size_t count = 0;
  if (proc_dir_ != nullptr) {
    ::rewinddir(proc_dir_);
    char path[32];
    char stat[4096];
    while (const dirent* entry = ::readdir(proc_dir_)) {
      const auto named = proc::pid_of_entry(entry->d_name);
      if (!named) continue;
      const auto [id, len] = *named;
      std::memcpy(path, entry->d_name, len);
      std::memcpy(path + len, "/stat", 6);

      // A process may end between the listing and this read: it is then simply absent (and a
      // state made for it here goes with the others that this refresh did not see).
      auto [it, inserted] = states_.try_emplace(id);
      ProcessState& state = it->second;
      const ssize_t n = read_process_file(state.stat_file, path, stat, sizeof stat);
      if (n <= 0) continue;

      const auto parsed = proc::parse_process_stat({stat, static_cast<std::size_t>(n)});
      if (!parsed) continue;
      path[len] = '\0';  // the process's folder, for the files that name it
      const float share = follow(state, *parsed, inserted, path, scale, share_limit);

      if (count == processes.size()) processes.emplace_back();
      Process& out = processes[count++];
      out.pid = id;
      out.name = state.name;
      out.cpu = share;
      out.memory = saturating_mul(parsed->rss, page_size_);
      out.start_time = parsed->start_time;
      out.ppid = static_cast<std::uint32_t>(std::min<std::uint64_t>(parsed->parent, UINT32_MAX));
      out.owner = state.owner;
      out.state = proc::state_from_letter(parsed->state);
      out.threads =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(parsed->threads, UINT32_MAX));
      if (process_io) {
        std::memcpy(path + len, "/io", 4);
        out.disk_bytes = disk_step(path, state);
      } else {
        // Not read now: the next reading must not count everything since this one as one step.
        out.disk_bytes.reset();
        state.io_bytes.reset();
        release(state.io_file);
      }
    }
  }
  processes.resize(count);
  forget_unseen();
}

float LinuxSystem::follow(ProcessState& state, const proc::ProcessStat& parsed, bool inserted,
                          const char* pid_dir, double scale, float share_limit) {
  const std::string_view comm = parsed.comm;
  const bool kernel_thread = proc::is_kernel_thread(parsed);
  const std::uint64_t cpu_time = parsed.utime + parsed.stime;
  float share = 0.0f;
  if (inserted || state.start_time != parsed.start_time) {
    // New, or a recycled pid: no earlier reading of this process exists.
    state.start_time = parsed.start_time;
    state.io_bytes.reset();
    state.comm.assign(comm);
    state.code_start = parsed.code_start;
    state.name = proc::resolve_name(proc_fd_, pid_dir, comm, kernel_thread);
    state.owner = owner_of(pid_dir);
  } else {
    if (cpu_time > state.cpu_time) {
      share = std::min(share_limit,
                       static_cast<float>(static_cast<double>(cpu_time - state.cpu_time) * scale));
    }
    // Renamed itself, or exec'd another program: one whose name shares the 15 bytes that the
    // kernel keeps shows only in where its text lies (a zombie's reads as 0: no exec).
    const bool exec = parsed.code_start != 0 && parsed.code_start != state.code_start;
    if (state.comm != comm || exec) {
      state.comm.assign(comm);
      if (parsed.code_start != 0) state.code_start = parsed.code_start;
      state.name = proc::resolve_name(proc_fd_, pid_dir, comm, kernel_thread);
      // A set-user-id program changes its user as it is started.
      if (exec) state.owner = owner_of(pid_dir);
    }
  }
  state.cpu_time = cpu_time;
  state.generation = generation_;
  return share;
}

void LinuxSystem::forget_unseen() {
  for (auto it = states_.begin(); it != states_.end();) {
    if (it->second.generation == generation_) {
      ++it;
      continue;
    }
    release(it->second.stat_file);
    release(it->second.io_file);
    it = states_.erase(it);
  }
}

ssize_t LinuxSystem::read_process_file(proc::HeldFile& file, const char* path, char* buf,
                                       std::size_t size) {
  return held_.read(file, proc_fd_, path, buf, size);
}

void LinuxSystem::release(proc::HeldFile& file) { held_.release(file); }

std::optional<ProcessCounts> LinuxSystem::count_processes(bool stat_ok, bool process_io) {
  if (proc_dir_ == nullptr) return std::nullopt;
  if (!whole_machine_listed_) {
    read_processes(stat_ok, process_io);
    return counts_of(readings_.processes);
  }
  // Listing /proc opens no process's files; a process that ends meanwhile may still be counted,
  // as it may in a refresh.
  ProcessCounts counts;
  ::rewinddir(proc_dir_);
  while (const dirent* entry = ::readdir(proc_dir_))
    if (proc::pid_of_entry(entry->d_name)) ++counts.processes;
  if (!read_whole(proc_fd_, "loadavg", buffer_)) return std::nullopt;
  const auto threads = proc::parse_loadavg_threads(buffer_);
  if (!threads) return std::nullopt;
  counts.threads = *threads;
  return counts;
}

std::optional<std::uint64_t> LinuxSystem::disk_step(const char* io_path, ProcessState& state) {
  // Another user's io file cannot be opened without privileges: its figure stays unknown.
  char io[512];  // seven counters of at most 20 digits, with their names
  const ssize_t n = read_process_file(state.io_file, io_path, io, sizeof io);
  const std::optional<std::uint64_t> now =
      n > 0 ? proc::parse_io({io, static_cast<std::size_t>(n)}) : std::nullopt;
  const std::optional<std::uint64_t> before = state.io_bytes;
  state.io_bytes = now;
  if (!now || !before) return std::nullopt;
  return counter_step(*before, *now);
}

std::string LinuxSystem::owner_of(const char* pid_dir) {
  struct stat st;
  if (::fstatat(proc_fd_, pid_dir, &st, 0) != 0) return {};
  return owners_.name(st.st_uid);
}

std::vector<InterfaceAddress> system_addresses() {
  std::vector<InterfaceAddress> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_name == nullptr) continue;
    const int family = a->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    const void* where =
        family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr)
            : &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr;
    char text[INET6_ADDRSTRLEN];
    if (::inet_ntop(family, where, text, sizeof text) == nullptr) continue;
    out.push_back({.interface = a->ifa_name, .ipv6 = family == AF_INET6, .text = text});
  }
  ::freeifaddrs(list);
  return out;
}

std::optional<std::string_view> LinuxSystem::device_value(const std::string& folder,
                                                          const char* name) {
  if (!read_whole(sys_fd_, (folder + name).c_str(), buffer_)) return std::nullopt;
  return proc::sysfs_value(buffer_);
}

LinuxSystem::InterfaceState LinuxSystem::classify_interface(const std::string& interface) {
  const proc::InterfaceClass found = proc::classify_interface(sys_fd_, interface, buffer_);
  InterfaceState state;
  state.carrier = found.carrier;
  state.kind = found.kind;
  return state;
}

LinuxSystem::DiskState LinuxSystem::classify_disk(const std::string& device) {
  DiskState state;
  state.name = device;
  state.carrier = proc::disk_carrier(sys_fd_, device);
  if (state.carrier == Carrier::part || state.carrier == Carrier::local) return state;
  const std::string folder = proc::block_folder(device) + '/';
  if (const auto mapped = device_value(folder, "dm/name"); mapped && !mapped->empty())
    state.name.assign(*mapped);
  if (const auto model = device_value(folder, "device/model")) state.model.assign(*model);
  return state;
}

void LinuxSystem::read_interfaces(bool details) {
  std::vector<NetworkInterface>& out = readings_.interfaces;
  std::size_t count = 0;  // entries are rewritten in place, their text keeping its room
  if (read_whole(proc_fd_, "net/dev", buffer_)) {
    proc::parse_net_dev(buffer_, rows_);
    const bool has_physical =
        proc::classify_listing(interface_kinds_, rows_, names_,
                               [this](const std::string& n) { return classify_interface(n); });
    std::vector<InterfaceAddress> addresses;
    if (details && sources_.addresses) addresses = sources_.addresses();
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const std::string& name = names_[i];
      InterfaceState& state = interface_kinds_[name];
      if (state.carrier == Carrier::local) continue;
      const auto step = interfaces_.add(name, {rows_[i].first, rows_[i].second},
                                        counts_once(state.carrier, has_physical));
      if (details) read_interface_details(name, state, addresses);
      if (!state.up && rows_[i].first == 0 && rows_[i].second == 0) continue;
      if (count == out.size()) out.emplace_back();
      NetworkInterface& entry = out[count++];
      entry.name.assign(name);
      entry.kind = state.kind;
      entry.received_bytes = step[0];
      entry.sent_bytes = step[1];
      entry.ipv4.assign(state.ipv4);
      entry.ipv6.assign(state.ipv6);
      entry.link_speed = state.speed;
    }
  }
  out.resize(count);
  interfaces_.end_listing();
}

void LinuxSystem::read_interface_details(const std::string& name, InterfaceState& state,
                                         const std::vector<InterfaceAddress>& addresses) {
  const std::string folder = "class/net/" + name + "/";
  state.up = device_value(folder, "operstate").value_or("") == "up";
  // Mb/s; a link that is down or does not know reads as an error or -1.
  const auto speed = device_value(folder, "speed");
  const auto mbits = speed ? proc::leading_number(*speed) : std::nullopt;
  state.speed =
      mbits && *mbits > 0 ? std::optional(saturating_mul(*mbits, 1'000'000)) : std::nullopt;
  state.ipv4.clear();
  state.ipv6.clear();
  for (const InterfaceAddress& a : addresses) {
    if (a.interface != name) continue;
    std::string& slot = a.ipv6 ? state.ipv6 : state.ipv4;
    if (slot.empty()) slot = a.text;
  }
}

void LinuxSystem::read_disks(bool details) {
  std::vector<Disk>& out = readings_.disks;
  std::size_t count = 0;  // entries are rewritten in place, their text keeping its room
  if (read_whole(proc_fd_, "diskstats", buffer_)) {
    proc::parse_diskstats(buffer_, rows_);
    const bool has_physical = proc::classify_listing(
        disk_kinds_, rows_, names_, [this](const std::string& n) { return classify_disk(n); });
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const std::string& name = names_[i];
      DiskState& state = disk_kinds_[name];
      if (state.carrier == Carrier::part) continue;
      const proc::DeviceRow& row = rows_[i];
      const auto step = disks_.add(name,
                                   {saturating_mul(row.first, kSectorBytes),
                                    saturating_mul(row.second, kSectorBytes), row.third},
                                   counts_once(state.carrier, has_physical));
      // A loop or ram device is listed while it has I/O: most of them sit unused.
      if (state.carrier == Carrier::local && step[0] == 0 && step[1] == 0) continue;
      if (details) {
        const auto size = device_value(proc::block_folder(name) + '/', "size");
        const auto sectors = size ? proc::leading_number(*size) : std::nullopt;
        state.capacity =
            sectors ? std::optional(saturating_mul(*sectors, kSectorBytes)) : std::nullopt;
      }
      if (count == out.size()) out.emplace_back();
      Disk& entry = out[count++];
      entry.name.assign(state.name);
      entry.model.assign(state.model);
      entry.read_bytes = step[0];
      entry.written_bytes = step[1];
      entry.busy_ms = step[2];
      entry.capacity = state.capacity;
    }
  }
  out.resize(count);
  disks_.end_listing();
}

void LinuxSystem::read_io(bool details) {
  read_interfaces(details);
  read_disks(details);
  const auto& net = interfaces_.totals();
  const auto& disk = disks_.totals();
  readings_.io = {net[0], net[1], disk[0], disk[1]};
  gpus_.read(readings_.gpus);
}

std::unique_ptr<System> make_system() { return std::make_unique<Ready<LinuxSystem>>(); }

}  // namespace halvix::sysinfo
