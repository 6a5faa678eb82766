// Processes on Linux. A process is held by a pidfd, which signals exactly the process it was
// opened for or reports that it has gone, and by its /proc directory, opened after the pidfd:
// every read through that directory concerns the process it was opened for, or fails once that
// process has ended, whatever the pid names by then. The start time read there equals the one the
// user saw only if the same process lived from before the sample until after both opens, so both
// handles are that process.
//
// The listing, and so every pid asked for, counts in the pid namespace of /proc; pidfd_open counts
// in halvix's own, which differs when halvix was started in a namespace of its own without a /proc
// of it. The pidfd is kept only when /proc names its process by the pid asked for, and halvix's own
// pid is the one /proc gives it.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "process_end/command_line.hpp"
#include "process_end/linux/holdings_reader.hpp"
#include "process_end/process_end.hpp"
#include "sysinfo/linux/accounts.hpp"
#include "sysinfo/linux/proc_file.hpp"
#include "sysinfo/linux/proc_text.hpp"
#include "sysinfo/linux/process_names.hpp"
#include "sysinfo/linux/thread_group.hpp"

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

namespace halvix::process_end {
namespace {

constexpr int kLineageLimit = 64;  // deeper trees are not ours: the web view's run two levels down

// Reads a small /proc file relative to `dir`; empty when it cannot be read.
std::string read_small(int dir, const char* name) {
  std::string text;
  sysinfo::proc::read_whole(dir, name, text);
  return text;
}

// The number of a "Key:" line of a status or fdinfo text.
std::optional<std::uint64_t> keyed_number(std::string_view text, std::string_view key) {
  const auto value = sysinfo::proc::keyed_value(text, key);
  return value ? sysinfo::proc::leading_number(*value) : std::nullopt;
}

namespace reason {
constexpr std::string_view kOtherUser = "the system shows this only to the process's own user";
constexpr std::string_view kKernel = "a thread of the kernel runs no program file";
constexpr std::string_view kKernelArguments = "a thread of the kernel has no command line";
constexpr std::string_view kNoArguments =
    "the process shows no command line (it has ended, or cleared it)";
constexpr std::string_view kUnreadable = "the system did not tell";
constexpr std::string_view kNoSplit = "this kernel does not tell (Linux 4.14 or newer does)";
constexpr std::string_view kNoAccount = "no account has this user id";
constexpr std::string_view kRunsAsAnother =
    "the system does not show this to the user who started it: it runs as another user";
}  // namespace reason

// Why a file of a process could not be read, for the figure it would have given.
std::string_view why_not(int error) {
  return error == EACCES || error == EPERM ? reason::kOtherUser : reason::kUnreadable;
}

int signal_of(Mode mode) {
  switch (mode) {
    case Mode::end:
      break;
    case Mode::force:
      return SIGKILL;
    case Mode::stop:
      return SIGSTOP;
    case Mode::resume:
      return SIGCONT;
    case Mode::interrupt:
      return SIGINT;
    case Mode::hangup:
      return SIGHUP;
    case Mode::quit:
      return SIGQUIT;
    case Mode::user1:
      return SIGUSR1;
    case Mode::user2:
      return SIGUSR2;
  }
  return SIGTERM;
}

Sent sent_after(int error) {
  switch (error) {
    case ESRCH:
      return Sent::gone;
    case EPERM:
      return Sent::denied;
    default:
      return Sent::failed;
  }
}

// halvix's pid as /proc counts it; none when that /proc does not show halvix at all.
std::optional<std::uint32_t> listed_own_pid(int proc) {
  char target[16];
  const ssize_t n = ::readlinkat(proc, "self", target, sizeof target);
  std::uint32_t pid = 0;
  if (n <= 0) return std::nullopt;
  const auto [end, error] = std::from_chars(target, target + n, pid);
  if (error != std::errc() || end != target + n) return std::nullopt;
  return pid;
}

// The folder whose files describe a process's program: its own, or, when its first thread has
// exited (its stat reads 'Z') while others run, one of theirs (task/<tid>).
struct ProgramFolder {
  ProgramFolder(int dir, char state, std::string& buffer) : fd(dir) {
    if (state != 'Z') return;
    const auto group = sysinfo::proc::live_group(dir, ".", buffer);
    if (!group) return;
    const std::string task = "task/" + std::to_string(group->tid);
    const int opened = ::openat(dir, task.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened >= 0) fd = own = opened;
  }
  ~ProgramFolder() {
    if (own >= 0) ::close(own);
  }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  int fd;
  int own = -1;
};

class LinuxHeld final : public Held {
 public:
  LinuxHeld(int pidfd, int dir, int proc, std::uint32_t own_pid)
      : pidfd_(pidfd), dir_(dir), proc_(proc), own_pid_(own_pid) {}
  ~LinuxHeld() override {
    ::close(pidfd_);
    ::close(dir_);
  }
  LinuxHeld(const LinuxHeld&) = delete;
  LinuxHeld& operator=(const LinuxHeld&) = delete;

  std::optional<Facts> facts() override {
    const std::string stat_text = read_small(dir_, "stat");
    const auto stat = sysinfo::proc::parse_process_stat(stat_text);
    const std::string status = read_small(dir_, "status");
    if (!stat || status.empty()) return std::nullopt;  // ended since it was opened
    Facts facts;
    facts.start_time = stat->start_time;
    facts.kernel = sysinfo::proc::is_kernel_thread(*stat);
    const auto uids = sysinfo::proc::parse_uids(status);
    const std::uint64_t user = ::getuid();
    facts.owner = !uids                     ? Owner::unknown
                  : uids->effective == user ? Owner::same_user
                                            : Owner::other_user;
    facts.started_by_user = uids && uids->real == user && uids->effective != user;
    // The kernel lets a signal through when the sender's real or effective user is the
    // process's real or saved one.
    const std::uint64_t acting = ::geteuid();
    facts.permitted = uids && (uids->real == user || uids->real == acting || uids->saved == user ||
                               uids->saved == acting);
    facts.lineage = lineage(*stat);
    // The pidfd reads as ready once the whole process has ended. Its stat's 'Z' alone does not
    // tell: it shows the first thread, which may have ended while the others run on.
    facts.zombie = ended();
    return facts;
  }

  std::optional<Details> details() override {
    // Read between two looks at which program runs: an exec in between would pair one program's
    // command line with another's file. Read once more when it changed; a second change is said.
    // Between an exec's new program and its arguments the command line reads empty: that is read
    // again after a moment, a few times at most.
    int changes = 0;
    for (int attempt = 1;; ++attempt) {
      const auto before = identity();
      if (!before) return std::nullopt;  // it has ended
      std::optional<Details> d = read_details();
      const auto after = identity();
      if (!d || !after) return std::nullopt;
      if (*before != *after) {
        if (++changes < 2) continue;
        d->arguments = {std::nullopt, std::string(message::kChanged)};
        d->executable = {std::nullopt, std::string(message::kChanged)};
        d->executable_note.clear();
        return d;
      }
      if (d->arguments.reason != reason::kNoArguments || attempt >= 5) return d;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  Sent send(Mode mode) override {
    if (::syscall(SYS_pidfd_send_signal, pidfd_, signal_of(mode), nullptr, 0) == 0)
      return Sent::sent;
    return sent_after(errno);
  }

  std::optional<int> priority() override {
    std::string text;
    if (!sysinfo::proc::read_start(dir_, "stat", text, 4096)) return std::nullopt;
    const auto stat = sysinfo::proc::parse_process_stat(text);
    if (!stat) return std::nullopt;
    return static_cast<int>(stat->nice);
  }

  // Linux keeps a nice value per thread and offers no call through a pidfd: each thread of the
  // process is set by its id, listed through the held directory. Checked ended just before, an id
  // could pass to another process only in between, and then gets no more than a lower priority,
  // which the kernel grants on the user's own processes only.
  Sent set_priority(int priority) override {
    const int tasks = ::openat(dir_, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0) return Sent::gone;
    DIR* listing = ::fdopendir(tasks);
    if (listing == nullptr) {
      ::close(tasks);
      return Sent::failed;
    }
    Sent result = Sent::gone;  // a process without a thread has ended
    while (const dirent* entry = ::readdir(listing)) {
      id_t tid = 0;
      const std::string_view name(entry->d_name);
      const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), tid);
      if (error != std::errc() || end != name.data() + name.size()) continue;
      if (ended()) {
        result = Sent::gone;
        break;
      }
      // A thread that ends meanwhile is no failure: the others are set all the same.
      if (::setpriority(PRIO_PROCESS, tid, priority) == 0 || errno == ESRCH) {
        if (result == Sent::gone) result = Sent::sent;
        continue;
      }
      result = sent_after(errno == EACCES ? EPERM : errno);
      break;
    }
    ::closedir(listing);
    return result;
  }

  std::optional<Holding<OpenFile>> files(std::size_t limit) override {
    return read_holding([&](int from) { return linux_holdings::read_files(from, limit); });
  }
  std::optional<Holding<Connection>> connections() override {
    return read_holding([](int from) { return linux_holdings::read_connections(from); });
  }
  std::optional<Holding<MemoryMap>> memory_maps() override {
    return read_holding([](int from) { return linux_holdings::read_memory_maps(from); });
  }

 private:
  // A list read from the folder of a live thread (the first one's may have exited and taken its
  // descriptors, memory and namespaces with it); none once the whole process has ended.
  template <typename Read>
  auto read_holding(Read read) const -> std::optional<decltype(read(0))> {
    std::string text;
    if (!sysinfo::proc::read_start(dir_, "stat", text, 4096)) return std::nullopt;
    const auto stat = sysinfo::proc::parse_process_stat(text);
    if (!stat) return std::nullopt;
    const ProgramFolder live(dir_, stat->state, text);
    auto held = read(live.fd);
    if (ended()) return std::nullopt;
    return held;
  }

  // What tells one program of a process from the next: an exec keeps the pid and the start time
  // but runs another file, mapped elsewhere (which tells two execs that came back to the same
  // file). None once the process has ended.
  struct Identity {
    std::uint64_t start_time = 0;
    std::uint64_t code_start = 0;
    dev_t device = 0;  // of the program file; 0 where it cannot be seen (another user's)
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
  };
  std::optional<Identity> identity() const {
    std::string text;
    if (!sysinfo::proc::read_start(dir_, "stat", text, 4096)) return std::nullopt;
    const auto stat = sysinfo::proc::parse_process_stat(text);
    if (!stat) return std::nullopt;
    Identity id{stat->start_time, stat->code_start};
    struct stat file {};
    if (::fstatat(dir_, "exe", &file, 0) == 0) {
      id.device = file.st_dev;
      id.inode = file.st_ino;
    }
    return id;
  }

  std::optional<Details> read_details() const {
    using sysinfo::proc::read_start;
    std::string text;
    if (!read_start(dir_, "stat", text, 4096)) return std::nullopt;  // it has ended
    const auto stat = sysinfo::proc::parse_process_stat(text);
    if (!stat) return std::nullopt;
    const bool kernel = sysinfo::proc::is_kernel_thread(*stat);
    Details d;
    d.ppid = static_cast<std::uint32_t>(std::min<std::uint64_t>(stat->parent, UINT32_MAX));
    d.threads = static_cast<std::uint32_t>(std::min<std::uint64_t>(stat->threads, UINT32_MAX));
    d.priority.value = std::to_string(stat->nice);
    d.started_at = started_at(stat->start_time);
    // A first thread that has exited took the program's files with it; a live thread has them.
    const ProgramFolder program(dir_, stat->state, text);
    read_command_line(program.fd, kernel, d);
    read_executable(program.fd, kernel, d);
    read_owner(d);
    // The user started it, so "only to the process's own user" would read as a contradiction.
    if (d.started_by && d.executable.reason == reason::kOtherUser)
      d.executable.reason = reason::kRunsAsAnother;

    if (!read_start(program.fd, "smaps_rollup", text, 64 * 1024)) {
      const int error = errno;
      d.memory_private.reason = error == ENOENT ? reason::kNoSplit : why_not(error);
    } else if (const auto split = sysinfo::proc::parse_smaps_rollup(text)) {
      d.memory_private.value = split->private_bytes;
      d.memory_shared.value = split->shared_bytes;
    } else {
      // A kernel thread maps no memory of its own: its rollup is empty.
      d.memory_private.reason = kernel ? reason::kKernel : reason::kUnreadable;
    }
    if (!d.memory_private.value) d.memory_shared.reason = d.memory_private.reason;
    return d;
  }

  // The start of the command line and how much there is, counted in pieces so that a process
  // given megabytes costs no more memory than the bound.
  void read_command_line(int from, bool kernel, Details& d) const {
    const int fd = ::openat(from, "cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      d.arguments.reason = why_not(errno);
      return;
    }
    CommandLineCutter cutter;
    std::string piece(64 * 1024, '\0');
    ssize_t n = 0;
    while ((n = ::read(fd, piece.data(), piece.size())) > 0)
      cutter.feed(std::string_view(piece.data(), static_cast<std::size_t>(n)));
    const int error = errno;
    ::close(fd);
    CommandLine line = cutter.finish();
    if (n < 0 && line.bytes == 0) {
      d.arguments.reason = why_not(error);
    } else if (line.bytes == 0) {
      d.arguments.reason = kernel ? reason::kKernelArguments : reason::kNoArguments;
    } else {
      d.arguments.value = std::move(line.arguments);
      d.arguments_total = line.total;
      d.command_line_bytes = line.bytes;
      d.arguments_cut = line.cut;
    }
  }

  void read_executable(int from, bool kernel, Details& d) const {
    char target[4096];
    const ssize_t n = ::readlinkat(from, "exe", target, sizeof target);
    if (n <= 0) {
      d.executable.reason = kernel || errno == ENOENT ? reason::kKernel : why_not(errno);
      return;
    }
    std::string path(target, static_cast<std::size_t>(n));
    // The path names another file, or none, here: a removed program file (whose name may have
    // gone to another file since) or one seen through another set of mounts.
    struct stat file {};
    if (::fstatat(from, "exe", &file, 0) == 0 && file.st_nlink == 0) {
      constexpr std::string_view kMark = " (deleted)";
      if (path.ends_with(kMark)) path.resize(path.size() - kMark.size());
      d.executable_note = "deleted";
    } else if (in_other_mount_namespace()) {
      d.executable_note = "in another mount namespace";
    }
    d.executable.value = std::move(path);
  }

  bool in_other_mount_namespace() const {
    struct stat theirs {
    }, ours{};
    return ::fstatat(dir_, "ns/mnt", &theirs, 0) == 0 &&
           ::fstatat(proc_, "self/ns/mnt", &ours, 0) == 0 &&
           (theirs.st_ino != ours.st_ino || theirs.st_dev != ours.st_dev);
  }

  void read_owner(Details& d) const {
    std::string text;
    if (sysinfo::proc::read_start(dir_, "status", text, 64 * 1024)) {
      // The effective user, as the table's owner column has it (a set-user-id program runs as
      // its file's owner), and beside it the user who started it.
      if (const auto uids = sysinfo::proc::parse_uids(text)) {
        d.user.value = sysinfo::linux_accounts::account_name(static_cast<uid_t>(uids->effective));
        if (!d.user.value) d.user.reason = reason::kNoAccount;
        if (uids->real != uids->effective)
          d.started_by = sysinfo::linux_accounts::account_name(static_cast<uid_t>(uids->real))
                             .value_or(std::to_string(uids->real));
      }
      if (const auto threads = keyed_number(text, "Threads"))
        d.threads = static_cast<std::uint32_t>(std::min<std::uint64_t>(*threads, UINT32_MAX));
    }
    if (!d.user.value && d.user.reason.empty()) d.user.reason = reason::kUnreadable;
  }

  // The pidfd reads as ready once the whole process has ended.
  bool ended() const {
    pollfd ready{pidfd_, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1;
  }

  // The names from the process up to halvix, or none when it is not one of halvix's descendants.
  // Ancestors are read by pid: a parent that ends meanwhile hands its children to another, so at
  // worst a process is not recognised as ours for a moment.
  std::vector<std::string> lineage(const sysinfo::proc::ProcessStat& self) const {
    std::vector<std::string> names{std::string(self.comm)};
    std::uint64_t parent = self.parent;
    for (int depth = 0; depth < kLineageLimit; ++depth) {
      if (parent == own_pid_) return names;
      if (parent <= 1) break;
      const std::string path = std::to_string(parent) + "/stat";
      const std::string text = read_small(proc_, path.c_str());
      const auto stat = sysinfo::proc::parse_process_stat(text);
      if (!stat) break;
      names.emplace_back(stat->comm);
      parent = stat->parent;
    }
    return {};
  }

  // Milliseconds since 1970 of a start time in clock ticks after boot; 0 when the boot time
  // cannot be read.
  std::uint64_t started_at(std::uint64_t ticks) const {
    std::string stat;
    if (!sysinfo::proc::read_whole(proc_, "stat", stat)) return 0;  // btime follows every irq count
    const auto boot = sysinfo::proc::parse_boot_time(stat);
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (!boot || hz <= 0) return 0;
    return *boot * 1000 + ticks * 1000 / static_cast<std::uint64_t>(hz);
  }

  int pidfd_;
  int dir_;
  int proc_;  // /proc, owned by LinuxProcesses
  std::uint32_t own_pid_;
};

class LinuxProcesses final : public Processes {
 public:
  LinuxProcesses() : proc_(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (proc_ >= 0) listed_own_ = listed_own_pid(proc_);
  }
  ~LinuxProcesses() override {
    if (proc_ >= 0) ::close(proc_);
  }
  LinuxProcesses(const LinuxProcesses&) = delete;
  LinuxProcesses& operator=(const LinuxProcesses&) = delete;

  // As the listing names halvix, so that it is recognised there, and its children by their parent.
  std::uint32_t own_pid() const override {
    return listed_own_.value_or(static_cast<std::uint32_t>(::getpid()));
  }

  bool is_web_view_name(std::string_view name) const override {
    // WebKit's processes (their names cut to 15 bytes by the kernel) and, when WebKit sandboxes
    // them, the helpers they run under.
    return name.starts_with("WebKit") || name == "bwrap" || name == "xdg-dbus-proxy";
  }

  Opened open(std::uint32_t pid) override {
    if (proc_ < 0) return {nullptr, OpenFailure::unsupported};
    // No process has a number beyond what pid_t holds (the kernel gives none above 2^22).
    if (pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max()))
      return {nullptr, OpenFailure::not_a_process};
    const std::string name = std::to_string(pid);
    const long pidfd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    if (pidfd < 0) {
      const int error = errno;
      if (error == ENOSYS) return {nullptr, OpenFailure::unsupported};
      // Listed, but not by this number in halvix's own namespace.
      if (listed_own_ != static_cast<std::uint32_t>(::getpid()) &&
          ::faccessat(proc_, name.c_str(), F_OK, 0) == 0)
        return {nullptr, OpenFailure::other_namespace};
      // A thread's id, which the table never lists, reads as EINVAL, on newer kernels ENOENT.
      const bool a_thread = error == EINVAL || error == ENOENT;
      return {nullptr, a_thread ? OpenFailure::not_a_process : OpenFailure::gone};
    }
    // The pid by which /proc knows the pidfd's process: -1 once it has ended, another number (or
    // none at all) when halvix's numbering is not the listing's.
    const std::string fdinfo = read_small(proc_, ("self/fdinfo/" + std::to_string(pidfd)).c_str());
    const auto listed = sysinfo::proc::keyed_value(fdinfo, "Pid");
    if (!listed || sysinfo::proc::leading_number(*listed) != pid) {
      ::close(static_cast<int>(pidfd));
      return {nullptr, listed == "-1" ? OpenFailure::gone : OpenFailure::other_namespace};
    }
    const int dir = ::openat(proc_, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
      // A process that runs while /proc refuses its folder (EPERM) or shows none (ENOENT): a
      // /proc mounted with hidepid.
      const int error = errno;
      pollfd ready{static_cast<int>(pidfd), POLLIN, 0};
      const bool runs = ::poll(&ready, 1, 0) == 0;
      ::close(static_cast<int>(pidfd));
      const bool hidden = runs && (error == EPERM || error == EACCES || error == ENOENT);
      return {nullptr, hidden ? OpenFailure::hidden : OpenFailure::gone};
    }
    return {std::make_unique<LinuxHeld>(static_cast<int>(pidfd), dir, proc_, own_pid()),
            OpenFailure::none};
  }

 private:
  int proc_;
  std::optional<std::uint32_t> listed_own_;
};

}  // namespace

std::unique_ptr<Processes> make_processes() { return std::make_unique<LinuxProcesses>(); }

}  // namespace halvix::process_end
