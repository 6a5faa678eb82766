#include "sysinfo/linux/processes.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "sysinfo/counter_totals.hpp"
#include "sysinfo/linux/accounts.hpp"
#include "sysinfo/linux/process_names.hpp"
#include "sysinfo/linux/thread_group.hpp"

namespace halvix::sysinfo::linux_processes {
namespace {

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Whether our process lives in the machine's first process namespace, the one whose inode the
// kernel fixes (PROC_PID_INIT_INO); a container's /proc lists only its own processes.
bool in_initial_pid_namespace(int proc_fd) {
  char target[64];
  const ssize_t n = ::readlinkat(proc_fd, "self/ns/pid", target, sizeof target);
  return n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == "pid:[4026531836]";
}

}  // namespace

ProcessTable::ProcessTable(int proc_fd, std::size_t held_files)
    : proc_fd_(proc_fd),
      dir_(proc::list_folder(proc_fd)),
      held_(held_files),
      owners_(linux_accounts::account_name, [](const uid_t& uid) { return std::to_string(uid); }) {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0) page_size_ = static_cast<std::uint64_t>(page);
  whole_machine_listed_ = proc_fd_ >= 0 && in_initial_pid_namespace(proc_fd_);
  struct statfs fs;
  procfs_ = proc_fd_ >= 0 && ::fstatfs(proc_fd_, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

ProcessTable::~ProcessTable() {
  if (dir_ != nullptr) ::closedir(dir_);
}

ProcessShare ProcessTable::share_since(const proc::StatFigures* stat) {
  // The processes' times are shares of the time that all processors together had.
  std::uint64_t total_ticks = 0;
  std::size_t processor_count = 0;
  if (stat != nullptr) {
    if (stat->all) {
      const proc::CpuTimes all = proc::busy_and_idle(*stat->all);
      total_ticks = all.busy + all.idle;
    }
    processor_count = stat->processors.size();
  }
  const std::uint64_t elapsed_ticks =
      first_refresh_ ? 0 : saturating_sub(total_ticks, previous_total_ticks_);
  previous_total_ticks_ = total_ticks;
  first_refresh_ = false;
  return ProcessShare(elapsed_ticks, processor_count);
}

std::uint64_t ProcessTable::read(std::vector<Process>& processes, const proc::StatFigures* stat,
                                 bool io) {
  const ProcessShare share = share_since(stat);
  ++readings_;
  const auto retire = [this](Followed& gone) { release(gone); };
  std::uint64_t entries = 0;
  std::size_t count = 0;
  if (dir_ != nullptr) {
    ::rewinddir(dir_);
    char path[32];
    char text[4096];
    while (const dirent* entry = ::readdir(dir_)) {
      const auto named = proc::pid_of_entry(entry->d_name);
      if (!named) continue;
      ++entries;
      const auto [id, len] = *named;
      std::memcpy(path, entry->d_name, len);
      std::memcpy(path + len, "/stat", 6);

      // The file held for the pid reads its process, or is opened again for the one that has
      // the pid now; it goes to whichever process the start time read tells. A process may end
      // between the listing and this read: it is then simply absent, and goes at the sweep.
      Followed* known = followed_.find(id);
      proc::HeldFile file = known != nullptr ? std::move(known->stat_file) : proc::HeldFile();
      const ssize_t n = held_.read(file, proc_fd_, path, text, sizeof text);
      const auto parsed =
          n > 0 ? proc::parse_process_stat({text, static_cast<std::size_t>(n)}) : std::nullopt;
      if (!parsed) {
        held_.release(file);
        continue;
      }
      auto [state, fresh] = followed_.see(id, parsed->start_time, retire);
      state.stat_file = std::move(file);
      path[len] = '\0';  // the process's folder, for the files that name it
      const float cpu = follow(state, *parsed, fresh, path, share);

      if (count == processes.size()) processes.emplace_back();
      Process& out = processes[count++];
      out.pid = id;
      out.name = state.name;
      out.cpu = cpu;
      out.memory = saturating_mul(parsed->rss, page_size_);
      out.start_time = parsed->start_time;
      out.ppid = static_cast<std::uint32_t>(std::min<std::uint64_t>(parsed->parent, UINT32_MAX));
      out.owner = state.owner;
      out.state = proc::state_from_letter(parsed->state);
      if (out.state == ProcessState::zombie) judge_by_live_threads(out, path);
      out.threads =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(parsed->threads, UINT32_MAX));
      out.cpu_ticks = saturating_add(parsed->utime, parsed->stime);
      out.kernel_thread = proc::is_kernel_thread(*parsed);
      if (io) {
        std::memcpy(path + len, "/io", 4);
        out.disk_bytes = disk_step(path, state);
      } else {
        // Not read now: the next reading must not count everything since this one as one step.
        out.disk_bytes.reset();
        state.io_bytes.reset();
        held_.release(state.io_file);
      }
    }
  }
  processes.resize(count);
  followed_.sweep(retire);
  return entries;
}

float ProcessTable::follow(Followed& state, const proc::ProcessStat& parsed, bool fresh,
                           const char* pid_dir, const ProcessShare& share) {
  const std::string_view comm = parsed.comm;
  const bool kernel_thread = proc::is_kernel_thread(parsed);
  const std::uint64_t cpu_time = parsed.utime + parsed.stime;
  float cpu = 0.0f;
  if (fresh) {
    // No earlier reading of this process exists.
    state.comm.assign(comm);
    state.code_start = parsed.code_start;
    state.name = proc::resolve_name(proc_fd_, pid_dir, comm, kernel_thread);
    state.owner = owner_of(pid_dir, kernel_thread);
  } else {
    cpu = share(state.cpu_time, cpu_time);
    // Renamed itself, or exec'd another program: one whose name shares the 15 bytes that the
    // kernel keeps shows only in where its text lies (a zombie's reads as 0: no exec).
    const bool exec = parsed.code_start != 0 && parsed.code_start != state.code_start;
    if (state.comm != comm || exec) {
      state.comm.assign(comm);
      if (parsed.code_start != 0) state.code_start = parsed.code_start;
      state.name = proc::resolve_name(proc_fd_, pid_dir, comm, kernel_thread);
      // A set-user-id program changes its user as it is started.
      if (exec) {
        state.owner = owner_of(pid_dir, kernel_thread);
        state.io_refused_at = 0;
      }
    }
  }
  state.cpu_time = cpu_time;
  return cpu;
}

void ProcessTable::judge_by_live_threads(Process& out, const char* pid_dir) {
  // Its stat shows the first thread; a group that still runs shows what its threads do.
  const auto group = proc::live_group(proc_fd_, pid_dir, status_);
  if (!group) return;
  out.state = proc::state_from_letter(group->state);
  out.memory = saturating_mul(group->rss, page_size_);
}

void ProcessTable::release(Followed& state) {
  held_.release(state.stat_file);
  held_.release(state.io_file);
}

std::uint64_t ProcessTable::count_entries() {
  // Listing /proc opens no process's files; a process that ends meanwhile may still be counted,
  // as it may in a refresh.
  std::uint64_t entries = 0;
  if (dir_ == nullptr) return entries;
  ::rewinddir(dir_);
  while (const dirent* entry = ::readdir(dir_))
    if (proc::pid_of_entry(entry->d_name)) ++entries;
  return entries;
}

std::optional<std::uint64_t> ProcessTable::disk_step(const char* io_path, Followed& state) {
  // Another user's io file cannot be opened without privileges: its figure stays unknown, and
  // the refused open (a path lookup and the kernel's access check, for half of a desktop's
  // processes) is tried again only after a while, or at once when the process runs another
  // program.
  constexpr std::uint64_t kRefusedReadings = 30;  // a minute of the window's readings
  if (state.io_refused_at != 0 && readings_ - state.io_refused_at < kRefusedReadings) {
    state.io_bytes.reset();
    return std::nullopt;
  }
  char io[512];  // seven counters of at most 20 digits, with their names
  const ssize_t n = held_.read(state.io_file, proc_fd_, io_path, io, sizeof io);
  const bool refused = n < 0 && (errno == EACCES || errno == EPERM);
  state.io_refused_at = refused ? readings_ : 0;
  const std::optional<std::uint64_t> now =
      n > 0 ? proc::parse_io({io, static_cast<std::size_t>(n)}) : std::nullopt;
  const std::optional<std::uint64_t> before = state.io_bytes;
  state.io_bytes = now;
  if (!now || !before) return std::nullopt;
  return counter_step(*before, *now);
}

std::string ProcessTable::owner_of(const char* pid_dir, bool kernel_thread) {
  // The folder is the effective user's while the process is dumpable; an undumpable one's is
  // root's, and only its status tells whose process it is. Kernel threads are root's.
  struct stat st;
  if (::fstatat(proc_fd_, pid_dir, &st, 0) != 0) return {};
  if (st.st_uid != 0 || kernel_thread) return owners_.name(st.st_uid);
  char path[32];
  std::snprintf(path, sizeof path, "%s/status", pid_dir);
  if (!proc::read_whole(proc_fd_, path, status_)) return {};
  const auto uids = proc::parse_uids(status_);
  return uids ? owners_.name(static_cast<uid_t>(uids->effective)) : std::string();
}

std::optional<SelfFigures> ProcessTable::read_self(std::string& buffer) {
  if (!proc::read_whole(proc_fd_, "self/stat", buffer)) return std::nullopt;
  const auto stat = proc::parse_process_stat(buffer);
  if (!stat) return std::nullopt;
  SelfFigures self{saturating_add(stat->utime, stat->stime), saturating_mul(stat->rss, page_size_),
                   stat->start_time, std::nullopt};
  // The kernel tells the count as the folder's size (since 6.2): listing it costs as much as
  // a tenth of a scrape when thousands of files are held. Older kernels give 0: listed then.
  struct stat folder;
  if (procfs_ && ::fstatat(proc_fd_, "self/fd", &folder, 0) == 0 && folder.st_size > 0) {
    self.open_files = static_cast<std::uint64_t>(folder.st_size);
    return self;
  }
  const int fd = ::openat(proc_fd_, "self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr) {
    std::uint64_t count = 0;
    while (const dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    self.open_files = count - 1;  // the listing's own descriptor
  } else if (fd >= 0) {
    ::close(fd);
  }
  return self;
}

}  // namespace halvix::sysinfo::linux_processes
