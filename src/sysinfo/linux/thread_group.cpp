#include "sysinfo/linux/thread_group.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "sysinfo/linux/proc_file.hpp"
#include "sysinfo/linux/proc_text.hpp"
#include "sysinfo/linux/process_names.hpp"

namespace halvix::sysinfo::proc {
namespace {

// Running outranks waiting on a device, which outranks the rest: the group shows what its
// busiest thread does.
int rank(char state) { return state == 'R' ? 2 : state == 'D' ? 1 : 0; }

}  // namespace

std::optional<LiveGroup> live_group(int at_fd, const char* group_dir, std::string& buffer) {
  std::string path = group_dir;
  path += "/task";
  const int task_fd = ::openat(at_fd, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (task_fd < 0) return std::nullopt;
  DIR* tasks = ::fdopendir(task_fd);
  if (tasks == nullptr) {
    ::close(task_fd);
    return std::nullopt;
  }
  std::optional<LiveGroup> found;
  while (const dirent* entry = ::readdir(tasks)) {
    const auto tid = pid_of_entry(entry->d_name);
    if (!tid) continue;
    char stat_path[32];
    std::memcpy(stat_path, entry->d_name, tid->second);
    std::memcpy(stat_path + tid->second, "/stat", 6);
    if (!read_start(::dirfd(tasks), stat_path, buffer, 4096)) continue;  // ended meanwhile
    const auto stat = parse_process_stat(buffer);
    if (!stat || stat->state == 'Z' || stat->state == 'X') continue;
    if (!found) {
      found = LiveGroup{tid->first, stat->state, stat->rss};
    } else if (rank(stat->state) > rank(found->state)) {
      found->state = stat->state;
    }
    if (found->state == 'R') break;  // nothing outranks it: the other threads are not read
  }
  ::closedir(tasks);
  return found;
}

}  // namespace halvix::sysinfo::proc
