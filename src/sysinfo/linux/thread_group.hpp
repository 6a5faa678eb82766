// A process whose first thread has exited while others run on: /proc/<pid>/stat and status
// describe that first thread, which reads as a zombie with no memory, so the group is judged by
// the threads it still has (<pid>/task/<tid>/). Read only for a group whose first thread reads as
// a zombie: every other process costs nothing more.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace halvix::sysinfo::proc {

// What the live threads of one group tell of it.
struct LiveGroup {
  std::uint32_t tid = 0;  // one live thread, the one whose files describe the group's program
  char state = 'S';       // the busiest state among them: running, then disk wait, then the first
  std::uint64_t rss = 0;  // pages: the group's, as every thread shares its memory
};

// The live threads of the group whose folder is `group_dir` below `at_fd` ("1234" below /proc,
// "." below /proc/1234); none when every thread has ended (a zombie indeed) or the folder is
// gone. `buffer` is scratch.
std::optional<LiveGroup> live_group(int at_fd, const char* group_dir, std::string& buffer);

}  // namespace halvix::sysinfo::proc
