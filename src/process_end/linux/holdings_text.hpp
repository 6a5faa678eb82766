// The texts of /proc that tell what a process holds, read as pure functions: a descriptor's link
// and fdinfo, a line of /proc/PID/net/{tcp,tcp6,udp,udp6}, and smaps.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "process_end/holdings.hpp"

namespace halvix::process_end::linux_text {

// What a descriptor's link names. `type` and `links` come from a stat of the opened file, where
// one could be made (the link text alone cannot tell a device from a file).
struct Target {
  FileKind kind = FileKind::other;
  bool deleted = false;
  std::string_view text;  // without the " (deleted)" mark
};
Target classify_target(std::string_view link, std::optional<mode_t> type,
                       std::optional<nlink_t> links);

struct FdInfo {
  std::optional<FileMode> mode;
  std::optional<std::uint64_t> position;
};
FdInfo parse_fdinfo(std::string_view text);

// A socket of one of the four tables, with the inode by which a descriptor names it.
struct SocketLine {
  std::uint64_t inode = 0;
  Connection connection;
};
// One line of the table of `protocol`; none for the heading, a malformed line or a state that
// the protocol does not have.
std::optional<SocketLine> parse_socket_line(std::string_view line, Protocol protocol);

// smaps summed per path, fed one line at a time (a large process's text runs to megabytes).
class SmapsSum {
 public:
  void line(std::string_view line);
  // The sums, in the order their paths first appeared.
  std::vector<MemoryMap> finish();

 private:
  std::vector<MemoryMap> maps_;
  static constexpr std::size_t kNone = SIZE_MAX;
  std::unordered_map<std::string, std::size_t> index_;  // kind and path to their entry
  std::size_t current_ = kNone;  // the entry of the mapping whose lines follow
};
std::vector<MemoryMap> sum_smaps(std::string_view text);

}  // namespace halvix::process_end::linux_text
