#include "sysinfo/linux/process_names.hpp"

#include <unistd.h>

#include <cstdio>
#include <limits>

#include "sysinfo/linux/proc_file.hpp"

namespace halvix::sysinfo::proc {

namespace {
constexpr std::size_t kCommLimit = 15;  // the kernel keeps 15 bytes of a name
// Of a command line, which its process may make megabytes long: enough for a program's path in
// argv[0] and a script's in argv[1], which is all a name needs.
constexpr std::size_t kCommandLineRead = 4096;
}  // namespace

std::optional<std::pair<std::uint32_t, std::size_t>> pid_of_entry(const char* d) {
  if (*d < '1' || *d > '9') return std::nullopt;
  std::uint64_t pid = 0;
  std::size_t len = 0;
  for (; d[len] >= '0' && d[len] <= '9' && len < 10; ++len) pid = pid * 10 + (d[len] - '0');
  if (d[len] != '\0' || pid > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(pid), len};
}

std::string resolve_name(int proc_fd, const char* pid_dir, std::string_view comm,
                         bool kernel_thread) {
  std::string_view chosen = comm;
  std::string exe;
  // Only a name the kernel cut short needs more than comm; kernel threads have nothing more.
  if (comm.size() >= kCommLimit && !kernel_thread) {
    char path[48];
    std::snprintf(path, sizeof path, "%s/cmdline", pid_dir);
    std::string cmdline;
    if (read_start(proc_fd, path, cmdline, kCommandLineRead)) {
      exe.assign(long_name_from_cmdline(comm, cmdline));
    }
    if (exe.empty()) {
      std::snprintf(path, sizeof path, "%s/exe", pid_dir);
      char target[4096];
      const ssize_t n = ::readlinkat(proc_fd, path, target, sizeof target);
      if (n > 0) exe.assign(long_name_from_exe(comm, {target, static_cast<std::size_t>(n)}));
    }
    if (!exe.empty()) chosen = exe;
  }
  return shown_name(chosen, pid_dir);
}

}  // namespace halvix::sysinfo::proc
