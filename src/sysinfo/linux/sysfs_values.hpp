// The one-value files of /sys (a number or a word per file) as the sensor and power readers read
// them: listed once, then held open and read again from their start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sysinfo/linux/proc_file.hpp"

namespace halvix::sysinfo::sysfs {

// The names in a folder below `dir_fd` that start with `prefix`, in the kernel's numeric order
// ("hwmon2" before "hwmon10"); empty when the folder is missing.
std::vector<std::string> list(int dir_fd, const std::string& folder, const std::string& prefix);
// The same into `names` from its entry `from` on (those before stay), written over the entries
// there: for a reader that lists at every reading.
void list_into(int dir_fd, const char* folder, std::string_view prefix,
               std::vector<std::string>& names, std::size_t from = 0);

// A file's text with its trailing newline removed; none when it cannot be read.
std::optional<std::string> read_text(int dir_fd, const std::string& path);
// A file holding one integer; none when it cannot be read or holds none.
std::optional<std::int64_t> read_integer(int dir_fd, const std::string& path);
bool exists(int dir_fd, const std::string& path);
// The last part of a link's target ("0000:00:18.3" of "../../../0000:00:18.3"); empty if none.
std::string link_name(int dir_fd, const std::string& path);

// A value file read at each reading: held open after the first read, so that reading it again
// costs one pread. A read that fails (EIO from a sensor that does not answer) gives none and
// opens the file afresh the next time.
class HeldValue {
 public:
  explicit HeldValue(std::string path) : path_(std::move(path)) {}
  std::optional<std::int64_t> integer(int dir_fd);
  std::optional<std::string> text(int dir_fd);

 private:
  std::string path_;
  proc::HeldFile file_;
};

}  // namespace halvix::sysinfo::sysfs
