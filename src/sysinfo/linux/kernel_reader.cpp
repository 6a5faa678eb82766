/*
 * Takes one snapshot of the machine from /proc and /sys into a KernelReading. The constructor
 * opens both roots and settles what is not read again, such as the page size and the system's
 * name; read() then refills the snapshot section by section. Files mostly pass through the shared
 * buffer_, so each text must be parsed before the next read replaces it. Process names and open
 * stat files are carried from one reading to the next in names_, and dropped once their process is
 * no longer listed. Because of this shared state, two reads of one object must not overlap.
 */
#include "sysinfo/linux/kernel_reader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "sysinfo/counter_totals.hpp"
#include "sysinfo/linux/linux_system.hpp"
#include "sysinfo/linux/proc_file.hpp"
#include "sysinfo/linux/proc_kinds.hpp"
#include "text/os_release.hpp"

namespace halvix::sysinfo {

namespace {

int open_folder(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Calls `each` with the pid and the name of each process entry of the /proc below `proc_fd`.
template <typename Each>
void for_each_pid(int proc_fd, Each each) {
  // Duplicated because closedir() closes the descriptor it was given, and proc_fd must stay open
  // for later reads.
  const int list_fd = proc_fd >= 0 ? ::dup(proc_fd) : -1;
  DIR* dir = list_fd >= 0 ? ::fdopendir(list_fd) : nullptr;
  if (dir == nullptr) {
    if (list_fd >= 0) ::close(list_fd);
    return;
  }
  ::rewinddir(dir);  // the duplicate shares its position with proc_fd
  while (const dirent* entry = ::readdir(dir)) {
    if (const auto named = proc::pid_of_entry(entry->d_name)) each(named->first, entry->d_name);
  }
  ::closedir(dir);
}

// The result is a view into `text`, so it has to be used before that buffer is filled again.
std::string_view trimmed_line(const std::string& text) {
  std::string_view t = text;
  return proc::next_line(t);
}

// The pressure files that the kernel has where it was built with pressure stall information.
constexpr std::array<std::pair<std::string_view, const char*>, 3> kPressureFiles = {{
    {"cpu", "pressure/cpu"},
    {"memory", "pressure/memory"},
    {"io", "pressure/io"},
}};
// Kept in the order of kPressureFiles: read() pairs the two by index.
constexpr std::array<std::string_view, 3> kPressureSources = {
    "/proc/pressure/cpu", "/proc/pressure/memory", "/proc/pressure/io"};

}  // namespace

KernelReader::KernelReader(Roots roots) {
  proc_fd_ = open_folder(roots.proc);
  sys_fd_ = open_folder(roots.sys);
  facts_ = linux_cpu::read_facts(proc_fd_, sys_fd_);
  has_cpufreq_ =
      sys_fd_ >= 0 &&
      ::faccessat(sys_fd_, "devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", F_OK, 0) == 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  // sysconf() gives -1 on failure; page_size_ then keeps the value it had.
  if (page > 0) page_size_ = static_cast<std::uint64_t>(page);
  held_ = proc::HeldBudget(LinuxSystem::default_held_files());
  const int root_fd = open_folder("/");
  // The first file that yields a name wins; one that is unreadable or gives no name passes the
  // turn to the next path.
  for (const std::string& path : roots.os_release) {
    if (proc::read_whole(root_fd, path.c_str(), buffer_)) os_ = text::pretty_name(buffer_);
    if (!os_.empty()) break;
  }
  if (root_fd >= 0) ::close(root_fd);
}

KernelReader::~KernelReader() {
  if (proc_fd_ >= 0) ::close(proc_fd_);
  if (sys_fd_ >= 0) ::close(sys_fd_);
}

// Leaves the text in buffer_ for the caller and notes the attempt in out.sources, failed or not.
// After false, buffer_ must not be parsed.
bool KernelReader::read_file(KernelReading& out, std::string_view file, const char* path) {
  const bool ok = proc::read_whole(proc_fd_, path, buffer_);
  out.sources.push_back({file, ok});
  return ok;
}

// True when both stat and meminfo could be read. Other sources may fail without changing the
// result; out.sources tells which did.
bool KernelReader::read(KernelReading& out, bool processes) {
  out.sources.clear();
  const long hz = ::sysconf(_SC_CLK_TCK);
  out.ticks_per_second = hz > 0 ? static_cast<std::uint64_t>(hz) : 100;

  const bool stat_ok = read_file(out, "/proc/stat", "stat");
  // After a failed read an empty text is parsed instead of whatever buffer_ holds.
  proc::parse_stat_figures(stat_ok ? std::string_view(buffer_) : std::string_view(), out.stat);

  const bool memory_ok = read_file(out, "/proc/meminfo", "meminfo");
  out.memory = memory_ok ? proc::parse_meminfo(buffer_) : proc::MemoryFigures{};
  // Looks in buffer_ at the moment of the call, so it is good only while that holds meminfo,
  // before loadavg is read. The file gives KiB: "2048 kB" becomes 2048 * 1024 = 2097152 bytes.
  const auto kib = [this](std::string_view key) -> std::optional<std::uint64_t> {
    const auto value = proc::keyed_value(buffer_, key);
    const auto n = value ? proc::leading_number(*value) : std::nullopt;
    return n ? std::optional(saturating_mul(*n, 1024)) : std::nullopt;
  };
  out.buffers = memory_ok ? kib("Buffers") : std::nullopt;
  out.swap_free = memory_ok ? kib("SwapFree") : std::nullopt;

  const bool load_ok = read_file(out, "/proc/loadavg", "loadavg");
  out.load = load_ok ? proc::parse_load_averages(buffer_) : std::nullopt;
  out.threads = load_ok ? proc::parse_loadavg_threads(buffer_) : std::nullopt;

  out.pressure.clear();
  for (std::size_t i = 0; i < kPressureFiles.size(); ++i) {
    // A kernel without pressure information has no such files: nothing failed then.
    if (::faccessat(proc_fd_, kPressureFiles[i].second, F_OK, 0) != 0) continue;
    if (read_file(out, kPressureSources[i], kPressureFiles[i].second))
      out.pressure.push_back({kPressureFiles[i].first, proc::parse_pressure(buffer_)});
  }

  out.hostname.clear();
  out.kernel.clear();
  if (read_file(out, "/proc/sys/kernel/hostname", "sys/kernel/hostname"))
    out.hostname = trimmed_line(buffer_);
  if (read_file(out, "/proc/sys/kernel/osrelease", "sys/kernel/osrelease"))
    out.kernel = trimmed_line(buffer_);

  // Whether the frequency file exists was settled in the constructor; without it the speed is left
  // empty and no read is tried.
  out.processor_speed =
      has_cpufreq_ ? speed_reader_.read(proc_fd_, sys_fd_) : std::optional<std::uint64_t>();
  read_devices(out);
  read_filesystems(out);
  read_processes(out, processes);
  read_self(out);
  return stat_ok && memory_ok;
}

void KernelReader::read_devices(KernelReading& out) {
  // The same devices as the window's totals: each byte once, however many devices pass it on.
  out.network.clear();
  if (read_file(out, "/proc/net/dev", "net/dev")) {
    proc::parse_net_dev(buffer_, rows_);
    // Classifying reads other files into a buffer of its own: rows_ point into buffer_.
    const bool has_physical = proc::classify_listing(
        interface_carrier_, rows_, names_scratch_, [this](const std::string& n) {
          return proc::classify_interface(sys_fd_, n, class_buffer_).carrier;
        });
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      // Row i and names_scratch_[i] are the same device. With a physical card listed, a bridge
      // over it is skipped; in a listing with only loopback and a stacked device, the stacked one
      // is kept and loopback still is not.
      if (!counts_once(interface_carrier_[names_scratch_[i]], has_physical)) continue;
      namespace f = proc::net_field;
      const auto& v = rows_[i].fields;
      out.network.push_back({names_scratch_[i], v[f::kRxBytes], v[f::kRxPackets], v[f::kRxErrors],
                             v[f::kRxDrops], v[f::kTxBytes], v[f::kTxPackets], v[f::kTxErrors],
                             v[f::kTxDrops]});
    }
  }
  out.disks.clear();
  if (read_file(out, "/proc/diskstats", "diskstats")) {
    proc::parse_diskstats(buffer_, rows_);
    const bool has_physical = proc::classify_listing(
        disk_carrier_, rows_, names_scratch_,
        [this](const std::string& n) { return proc::disk_carrier(sys_fd_, n); });
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      // The same rule for disks: a partition is skipped because its bytes are already in the whole
      // disk's row.
      if (!counts_once(disk_carrier_[names_scratch_[i]], has_physical)) continue;
      namespace f = proc::disk_field;
      const auto& v = rows_[i].fields;
      // diskstats counts in sectors, so reads and writes are turned into bytes here; a product too
      // large for 64 bits stops at the maximum instead of wrapping.
      out.disks.push_back({names_scratch_[i],
                           saturating_mul(v[f::kSectorsRead], proc::kSectorBytes),
                           saturating_mul(v[f::kSectorsWritten], proc::kSectorBytes), v[f::kReads],
                           v[f::kWrites], v[f::kBusyMs]});
    }
  }
}

void KernelReader::read_filesystems(KernelReading& out) {
  out.filesystems.clear();
  if (!read_file(out, "/proc/filesystems", "filesystems")) return;
  // Returned as strings of their own, which they must be: the next read_file() overwrites buffer_
  // while this list is still needed.
  const std::vector<std::string> nodev = proc::nodev_filesystems(buffer_);
  if (!read_file(out, "/proc/self/mountinfo", "self/mountinfo")) return;
  proc::parse_mountinfo(buffer_, mounts_);
  // A filesystem mounted at several places (bind mounts) is listed once, at its first.
  std::unordered_set<std::string_view> devices;
  // The set holds views, so mounts_ and buffer_ must stay untouched until the loop ends.
  for (const proc::MountLine& mount : mounts_) {
    // A subtype follows a dot: "fuse.sshfs" is looked up as "fuse", which the kernel lists as
    // nodev, and is skipped. "ext4" has no dot, so find() gives npos and the whole name is used.
    const std::string_view base = std::string_view(mount.fstype).substr(0, mount.fstype.find('.'));
    if (std::find(nodev.begin(), nodev.end(), base) != nodev.end()) continue;
    if (!devices.insert(mount.device_number).second) continue;
    struct statvfs vfs {};
    if (::statvfs(mount.mountpoint.c_str(), &vfs) != 0) continue;
    // The block counts are in units of f_frsize; f_bsize stands in where that is zero. 1000 blocks
    // of 4096 bytes make 4096000.
    const std::uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    // f_bfree includes the blocks reserved for the superuser, f_bavail only what other users can
    // still take.
    out.filesystems.push_back(
        {mount.source, mount.fstype, mount.mountpoint, saturating_mul(vfs.f_blocks, unit),
         saturating_mul(vfs.f_bfree, unit), saturating_mul(vfs.f_bavail, unit)});
  }
}

void KernelReader::read_processes(KernelReading& out, bool list) {
  out.processes = 0;
  out.process_list.clear();
  // d_name's size already includes the terminating zero, so 8 more bytes leave room for "/stat".
  char path[sizeof(dirent::d_name) + 8];
  char stat_text[4096];  // room for every field at its widest
  for_each_pid(proc_fd_, [&](std::uint32_t pid, const char* dir) {
    // Counted before anything can fail, so the count may exceed the list's length when a process
    // ends before its stat is read.
    ++out.processes;
    if (!list) return;
    std::snprintf(path, sizeof path, "%s/stat", dir);
    auto [it, inserted] = names_.try_emplace(pid);
    Named& named = it->second;
    named.seen = true;  // one that ended while listed goes at the next listing
    // Held open between readings while the budget allows: reading it again costs a third of
    // opening it afresh, and a held file of an ended process reads nothing, so a recycled pid
    // is opened again.
    const ssize_t n = held_.read(named.stat_file, proc_fd_, path, stat_text, sizeof stat_text);
    if (n <= 0) return;
    const auto stat = proc::parse_process_stat({stat_text, static_cast<std::size_t>(n)});
    if (!stat) return;
    // Resolving a name is repeated only when needed: for a new pid, for a pid reused by another
    // process (the start time differs), or after the process changed its comm, as exec does.
    if (inserted || named.start_time != stat->start_time || named.comm != stat->comm) {
      named.start_time = stat->start_time;
      named.comm.assign(stat->comm);
      named.name = proc::resolve_name(proc_fd_, dir, stat->comm, proc::is_kernel_thread(*stat));
    }
    // Processor time is user plus system time in clock ticks, to be divided by ticks_per_second.
    // Resident memory comes in pages: 2500 pages of 4096 bytes are 10240000 bytes.
    out.process_list.push_back({pid, stat->start_time, named.name,
                                saturating_add(stat->utime, stat->stime),
                                saturating_mul(stat->rss, page_size_)});
  });
  // Names and files are kept only for the processes of this listing.
  for (auto it = names_.begin(); it != names_.end();) {
    // Tests the mark and clears it for the next reading in one step. A reading without the list
    // marks nothing, so it empties names_, and the next full one opens the files and resolves the
    // names anew.
    if (std::exchange(it->second.seen, false)) {
      ++it;
    } else {
      // Released before the erase, while the entry that holds the file still exists.
      held_.release(it->second.stat_file);
      it = names_.erase(it);
    }
  }
}

// The figures of the calling process itself. If its stat cannot be read or parsed, out.self stays
// empty; if only the descriptor folder cannot be opened, just open_files is missing.
void KernelReader::read_self(KernelReading& out) {
  out.self.reset();
  if (!proc::read_whole(proc_fd_, "self/stat", buffer_)) return;
  const auto stat = proc::parse_process_stat(buffer_);
  if (!stat) return;
  SelfFigures self{saturating_add(stat->utime, stat->stime), saturating_mul(stat->rss, page_size_),
                   stat->start_time, std::nullopt};
  const int fd = ::openat(proc_fd_, "self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // From here closedir() also closes fd; the other branch closes it when fdopendir() did not take
  // it.
  if (DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr) {
    std::uint64_t count = 0;
    while (const dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    self.open_files = count - 1;  // the listing's own descriptor
  } else if (fd >= 0) {
    ::close(fd);
  }
  out.self = self;
}

}  // namespace halvix::sysinfo
