// Processes on Linux. A process is held by a pidfd, which signals exactly the process it was
// opened for or reports that it has gone, and by its /proc directory, opened after the pidfd:
// every read through that directory concerns the process it was opened for, or fails once that
// process has ended, whatever the pid names by then. The start time read there equals the one the
// user saw only if the same process lived from before the sample until after both opens, so both
// handles are that process.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>

#include "process_end/process_end.hpp"
#include "sysinfo/linux/proc_text.hpp"

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

namespace halvix::process_end {
namespace {

constexpr int kLineageLimit = 64;
constexpr std::uint64_t kKernelThreadFlag =
    0x00200000;  // PF_KTHREAD  // deeper trees are not ours: the web view's run two levels down

// Reads a small /proc file relative to `dir`; empty when it cannot be read.
std::string read_small(int dir, const char* name) {
  std::string text;
  const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The real uid of a status text's "Uid:" line (real, effective, saved, filesystem).
std::optional<std::uint64_t> real_uid(std::string_view status) {
  constexpr std::string_view kKey = "\nUid:";
  const std::size_t at = status.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = status.substr(at + kKey.size());
  while (!rest.empty() && (rest.front() == '\t' || rest.front() == ' ')) rest.remove_prefix(1);
  std::uint64_t uid = 0;
  const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), uid);
  if (result.ec != std::errc()) return std::nullopt;
  return uid;
}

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
    facts.kernel = (stat->flags & kKernelThreadFlag) != 0;
    const auto uid = real_uid(status);
    facts.owner = !uid                                             ? Owner::unknown
                  : *uid == static_cast<std::uint64_t>(::getuid()) ? Owner::same_user
                                                                   : Owner::other_user;
    facts.lineage = lineage(*stat);
    return facts;
  }

  Sent send(Mode mode) override {
    const int signal = mode == Mode::force ? SIGKILL : SIGTERM;
    if (::syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0) == 0) return Sent::sent;
    switch (errno) {
      case ESRCH:
        return Sent::gone;
      case EPERM:
        return Sent::denied;
      default:
        return Sent::failed;
    }
  }

 private:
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

  int pidfd_;
  int dir_;
  int proc_;  // /proc, owned by LinuxProcesses
  std::uint32_t own_pid_;
};

class LinuxProcesses final : public Processes {
 public:
  LinuxProcesses() : proc_(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~LinuxProcesses() override {
    if (proc_ >= 0) ::close(proc_);
  }
  LinuxProcesses(const LinuxProcesses&) = delete;
  LinuxProcesses& operator=(const LinuxProcesses&) = delete;

  std::uint32_t own_pid() const override { return static_cast<std::uint32_t>(::getpid()); }

  bool is_web_view_name(std::string_view name) const override {
    // WebKit's processes (their names cut to 15 bytes by the kernel) and, when WebKit sandboxes
    // them, the helpers they run under.
    return name.starts_with("WebKit") || name == "bwrap" || name == "xdg-dbus-proxy";
  }

  Opened open(std::uint32_t pid) override {
    if (proc_ < 0) return {nullptr, OpenFailure::unsupported};
    const long pidfd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    if (pidfd < 0) {
      // EINVAL: not a process (a thread's id, say), which the table never lists.
      return {nullptr, errno == ENOSYS ? OpenFailure::unsupported : OpenFailure::gone};
    }
    const std::string name = std::to_string(pid);
    const int dir = ::openat(proc_, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
      ::close(static_cast<int>(pidfd));
      return {nullptr, OpenFailure::gone};
    }
    return {std::make_unique<LinuxHeld>(static_cast<int>(pidfd), dir, proc_, own_pid()),
            OpenFailure::none};
  }

 private:
  int proc_;
};

}  // namespace

std::unique_ptr<Processes> make_processes() { return std::make_unique<LinuxProcesses>(); }

}  // namespace halvix::process_end
