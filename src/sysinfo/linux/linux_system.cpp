#include "sysinfo/linux/linux_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "sysinfo/linux/machine_figures.hpp"
#include "sysinfo/linux/proc_text.hpp"
#include "sysinfo/linux/process_fields.hpp"
#include "sysinfo/utf8.hpp"

namespace halvix::sysinfo {
namespace {

constexpr std::uint64_t kKernelThreadFlag = 0x00200000;  // PF_KTHREAD
constexpr std::size_t kCommLimit = 15;                   // the kernel keeps 15 bytes of a name
constexpr std::uint64_t kSectorBytes = 512;              // diskstats counts 512-byte sectors

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

using proc_text::next_line;
using proc_text::next_number;
using proc_text::read_whole;

void skip_field(std::string_view& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  while (i < s.size() && s[i] != ' ') ++i;
  s.remove_prefix(i);
}

std::string_view basename_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

LinuxSystem::LinuxSystem(std::string proc_root, std::string sys_root, CounterMemory devices)
    : interfaces_(devices), disks_(devices) {
  proc_fd_ = ::open(proc_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  sys_fd_ = ::open(sys_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

  refresh_processors();
  refresh_memory();
  refresh_processes();
  refresh_io();
}

LinuxSystem::~LinuxSystem() {
  if (proc_dir_ != nullptr) ::closedir(proc_dir_);
  if (proc_fd_ >= 0) ::close(proc_fd_);
  if (sys_fd_ >= 0) ::close(sys_fd_);
}

bool LinuxSystem::read_proc_stat(StatUse by) {
  // A cycle refreshes processors and then processes: one reading of the file serves both.
  if (stat_taken_by_ != StatUse::none && stat_taken_by_ != by) {
    stat_taken_by_ = StatUse::none;
    return stat_ok_;
  }
  stat_taken_by_ = by;
  cpu_lines_.clear();
  stat_ok_ = read_whole(proc_fd_, "stat", buffer_);
  if (!stat_ok_) return false;
  std::string_view rest = buffer_;
  while (!rest.empty()) {
    std::string_view line = next_line(rest);
    if (line.substr(0, 3) != "cpu") break;  // the processor lines come first
    line.remove_prefix(3);
    CpuLine cpu;
    if (!line.empty() && line[0] != ' ') cpu.number = static_cast<long>(next_number(line));
    // user nice system idle iowait irq softirq steal; guest time is already inside user.
    std::uint64_t f[8];
    for (auto& v : f) v = next_number(line);
    cpu.times.busy = f[0] + f[1] + f[2] + f[5] + f[6] + f[7];
    cpu.times.idle = f[3] + f[4];
    cpu_lines_.push_back(cpu);
  }
  return true;
}

void LinuxSystem::refresh_processors() {
  read_proc_stat(StatUse::processors);
  usages_.clear();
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
    usages_.push_back(usage);
  }
  previous_cpus_ = cpu_lines_;  // a copy: the process refresh still reads cpu_lines_
  refresh_clock_and_speed();
}

void LinuxSystem::refresh_clock_and_speed() {
  uptime_ = proc_text::read_whole(proc_fd_, "uptime", buffer_)
                ? linux_machine::parse_uptime(buffer_)
                : std::nullopt;
  speed_ = detail_.processor_speed ? speed_reader_.read(proc_fd_, sys_fd_) : std::nullopt;
}

void LinuxSystem::refresh_memory() {
  const linux_machine::Memory memory = proc_text::read_whole(proc_fd_, "meminfo", buffer_)
                                           ? linux_machine::parse_meminfo(buffer_)
                                           : linux_machine::Memory{};
  total_memory_ = memory.total;
  available_memory_ = memory.available;
  memory_detail_ = memory.detail;
}

void LinuxSystem::refresh_processes() {
  ++generation_;
  // The processes' times are shares of the time that all processors together had.
  std::uint64_t total_ticks = 0;
  std::size_t processor_count = 0;
  if (read_proc_stat(StatUse::processes)) {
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
  const double share_scale = elapsed_ticks > 0 ? 100.0 * static_cast<double>(processor_count) /
                                                     static_cast<double>(elapsed_ticks)
                                               : 0.0;
  const float share_limit = 100.0f * static_cast<float>(processor_count);

  std::size_t count = 0;
  if (proc_dir_ != nullptr) {
    ::rewinddir(proc_dir_);
    const int dir_fd = ::dirfd(proc_dir_);
    char path[32];
    char stat[4096];
    while (const dirent* entry = ::readdir(proc_dir_)) {
      const char* d = entry->d_name;
      if (*d < '1' || *d > '9') continue;
      std::uint64_t pid = 0;
      std::size_t len = 0;
      for (; d[len] >= '0' && d[len] <= '9' && len < 10; ++len) pid = pid * 10 + (d[len] - '0');
      if (d[len] != '\0' || pid > std::numeric_limits<std::uint32_t>::max()) continue;
      std::memcpy(path, d, len);
      std::memcpy(path + len, "/stat", 6);

      // A process may end between the listing and this read: it is then simply absent.
      const int fd = ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      const ssize_t n = ::read(fd, stat, sizeof stat);
      ::close(fd);
      if (n <= 0) continue;

      // "pid (comm) state ...": comm may hold spaces and parentheses, so it ends at the last ')'.
      const std::string_view text(stat, static_cast<std::size_t>(n));
      const std::size_t open = text.find('(');
      const std::size_t close = text.rfind(')');
      if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        continue;
      const std::string_view comm = text.substr(open + 1, close - open - 1);
      std::string_view fields = text.substr(close + 1);
      const std::size_t letter = fields.find_first_not_of(' ');
      const char state_letter = letter == std::string_view::npos ? 'S' : fields[letter];
      skip_field(fields);  // 3 state
      for (int i = 4; i < 9; ++i) skip_field(fields);
      const std::uint64_t flags = next_number(fields);  // 9
      for (int i = 10; i < 14; ++i) skip_field(fields);
      const std::uint64_t utime = next_number(fields);  // 14
      const std::uint64_t stime = next_number(fields);  // 15
      for (int i = 16; i < 20; ++i) skip_field(fields);
      const std::uint64_t threads = next_number(fields);     // 20
      skip_field(fields);                                    // 21 itrealvalue
      const std::uint64_t start_time = next_number(fields);  // 22
      skip_field(fields);                                    // 23 vsize
      const std::uint64_t rss = next_number(fields);         // 24

      const auto id = static_cast<std::uint32_t>(pid);
      const std::uint64_t cpu_time = utime + stime;
      auto [it, inserted] = states_.try_emplace(id);
      ProcessState& state = it->second;
      float share = 0.0f;
      if (inserted || state.start_time != start_time) {
        // New, or a recycled pid: no earlier reading of this process exists.
        state.start_time = start_time;
        state.io_bytes.reset();
        state.comm.assign(comm);
        path[len] = '\0';
        state.name = resolve_name(path, comm, (flags & kKernelThreadFlag) != 0);
      } else {
        if (cpu_time > state.cpu_time) {
          share = std::min(
              share_limit,
              static_cast<float>(static_cast<double>(cpu_time - state.cpu_time) * share_scale));
        }
        if (state.comm != comm) {  // renamed itself, or exec'd another program
          state.comm.assign(comm);
          path[len] = '\0';
          state.name = resolve_name(path, comm, (flags & kKernelThreadFlag) != 0);
        }
      }
      state.cpu_time = cpu_time;
      state.generation = generation_;

      if (count == processes_.size()) processes_.emplace_back();
      Process& out = processes_[count++];
      out.pid = id;
      out.name = state.name;
      out.cpu = share;
      out.memory = saturating_mul(rss, page_size_);
      out.start_time = start_time;
      out.state = linux_process::state_from_letter(state_letter);
      out.threads = static_cast<std::uint32_t>(std::min<std::uint64_t>(threads, UINT32_MAX));
      path[len] = '\0';
      if (detail_.process_io) {
        out.disk_bytes = disk_step(path, state);
      } else {
        // Not read now: the next reading must not count everything since this one as one step.
        out.disk_bytes.reset();
        state.io_bytes.reset();
      }
    }
  }
  processes_.resize(count);
  std::erase_if(states_, [this](const auto& kv) { return kv.second.generation != generation_; });
}

std::optional<std::uint64_t> LinuxSystem::disk_step(const char* pid_dir, ProcessState& state) {
  char path[32];
  std::snprintf(path, sizeof path, "%s/io", pid_dir);
  // Another user's io file cannot be opened without privileges: its figure stays unknown.
  const std::optional<std::uint64_t> now = proc_text::read_whole(proc_fd_, path, buffer_)
                                               ? linux_process::parse_io(buffer_)
                                               : std::nullopt;
  const std::optional<std::uint64_t> before = state.io_bytes;
  state.io_bytes = now;
  if (!now || !before) return std::nullopt;
  return counter_step(*before, *now);
}

std::string LinuxSystem::resolve_name(const char* pid_dir, std::string_view comm,
                                      bool kernel_thread) {
  std::string_view chosen = comm;
  std::string exe;
  // Only a name the kernel cut short needs more than comm; kernel threads have nothing more.
  if (comm.size() >= kCommLimit && !kernel_thread) {
    char path[48];
    const auto starts_with_comm = [comm](std::string_view candidate) {
      return candidate.size() > comm.size() && candidate.substr(0, comm.size()) == comm;
    };
    std::snprintf(path, sizeof path, "%s/cmdline", pid_dir);
    std::string cmdline;
    bool found = false;
    if (read_whole(proc_fd_, path, cmdline)) {
      // argv[0]; then argv[1], where an interpreter runs a script that the kernel named comm after.
      std::string_view args = cmdline;
      for (int i = 0; i < 2 && !args.empty() && !found; ++i) {
        const std::size_t end = args.find('\0');
        const std::string_view candidate = basename_of(args.substr(0, end));
        if (starts_with_comm(candidate)) {
          exe.assign(candidate);
          found = true;
        }
        args.remove_prefix(end == std::string_view::npos ? args.size() : end + 1);
      }
    }
    if (!found) {
      std::snprintf(path, sizeof path, "%s/exe", pid_dir);
      char target[4096];
      const ssize_t n = ::readlinkat(proc_fd_, path, target, sizeof target);
      if (n > 0) {
        std::string_view link(target, static_cast<std::size_t>(n));
        constexpr std::string_view kDeleted = " (deleted)";
        if (link.size() > kDeleted.size() && link.substr(link.size() - kDeleted.size()) == kDeleted)
          link.remove_suffix(kDeleted.size());
        const std::string_view candidate = basename_of(link);
        if (starts_with_comm(candidate)) {
          exe.assign(candidate);
          found = true;
        }
      }
    }
    if (found) chosen = exe;
  }
  std::string name = repair_utf8(chosen);
  // Nothing to go by: say so rather than show a blank row.
  if (name.empty()) name = std::string("<no name> Process ") + pid_dir;
  return name;
}

bool LinuxSystem::counts(std::unordered_map<std::string, Kind>& kinds, const std::string& name,
                         bool (LinuxSystem::*decide)(const std::string&) const) {
  auto [it, inserted] = kinds.try_emplace(name);
  if (inserted) it->second.counted = (this->*decide)(name);
  it->second.generation = io_generation_;
  return it->second.counted;
}

bool LinuxSystem::is_counted_interface(const std::string& interface) const {
  std::string path = "class/net/" + interface + "/type";
  std::string type;
  if (interface.find('/') == std::string::npos && read_whole(sys_fd_, path.c_str(), type)) {
    std::string_view t = type;
    return next_number(t) != 772;  // ARPHRD_LOOPBACK
  }
  return interface != "lo";
}

bool LinuxSystem::is_physical_disk(const std::string& device) const {
  // Loop devices are files, ram and zram are memory: none of their traffic touches a disk.
  for (std::string_view prefix : {"loop", "ram", "zram"})
    if (device.compare(0, prefix.size(), prefix) == 0) return false;
  // Whole disks are the entries of /sys/block (partitions are not); a name with '/' is
  // listed there with '!'.
  std::string path = "block/" + device;
  std::replace(path.begin() + 6, path.end(), '/', '!');
  struct stat st;
  if (sys_fd_ < 0 || ::fstatat(sys_fd_, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // Device-mapper and software RAID devices live under devices/virtual: they pass on the
  // traffic of the disks below them, which are counted already.
  char target[4096];
  const ssize_t n = ::readlinkat(sys_fd_, path.c_str(), target, sizeof target);
  return !(n > 0 && std::string_view(target, static_cast<std::size_t>(n)).find("/virtual/") !=
                        std::string_view::npos);
}

void LinuxSystem::refresh_io() {
  ++io_generation_;
  std::string name;
  if (read_whole(proc_fd_, "net/dev", buffer_)) {
    std::string_view rest = buffer_;
    next_line(rest);  // two header lines
    next_line(rest);
    while (!rest.empty()) {
      std::string_view line = next_line(rest);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view iface = line.substr(0, colon);
      while (!iface.empty() && iface.front() == ' ') iface.remove_prefix(1);
      name.assign(iface);
      if (!counts(interface_kinds_, name, &LinuxSystem::is_counted_interface)) continue;
      line.remove_prefix(colon + 1);
      std::uint64_t f[9];
      for (auto& v : f) v = next_number(line);  // rx bytes ... tx bytes
      interfaces_.add(name, {f[0], f[8]});
    }
  }
  interfaces_.end_listing();
  if (read_whole(proc_fd_, "diskstats", buffer_)) {
    std::string_view rest = buffer_;
    while (!rest.empty()) {
      std::string_view line = next_line(rest);
      next_number(line);  // major
      next_number(line);  // minor
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      const std::size_t end = line.find(' ');
      if (end == std::string_view::npos) continue;
      name.assign(line.substr(0, end));
      line.remove_prefix(end);
      if (!counts(disk_kinds_, name, &LinuxSystem::is_physical_disk)) continue;
      std::uint64_t f[7];  // reads, merged, sectors read, ms, writes, merged, sectors written
      for (auto& v : f) v = next_number(line);
      disks_.add(name, {saturating_mul(f[2], kSectorBytes), saturating_mul(f[6], kSectorBytes)});
    }
  }
  disks_.end_listing();
  // A classification holds only while its device is listed; one that comes back is looked at
  // afresh, and names that are gone take no room.
  const auto unlisted = [this](const auto& kv) { return kv.second.generation != io_generation_; };
  std::erase_if(interface_kinds_, unlisted);
  std::erase_if(disk_kinds_, unlisted);
}

IoTotals LinuxSystem::io_totals() const {
  const auto& net = interfaces_.totals();
  const auto& disk = disks_.totals();
  return {net[0], net[1], disk[0], disk[1]};
}

std::unique_ptr<System> make_system() { return std::make_unique<LinuxSystem>(); }

}  // namespace halvix::sysinfo
