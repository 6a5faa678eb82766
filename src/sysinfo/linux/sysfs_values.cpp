/*
 * Reads small files, links and folder listings relative to a directory descriptor the caller
 * supplies, turning a failure into an empty result. Both listing calls share one routine that
 * reuses the caller's strings and sorts them by number. One-off reads go by path into a string,
 * while HeldValue reads through its held file into a stack buffer; both end in the same integer
 * parser and trimmer, so they treat blanks and newlines alike.
 */
#include "sysinfo/linux/sysfs_values.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace halvix::sysinfo::sysfs {

namespace {

// "hwmon10" sorts after "hwmon2": the prefix, then the number after it, then the rest. Views
// only: the listings are sorted at every reading.
bool numeric_less(const std::string& a, const std::string& b) {
  // "hwmon10" splits into ("hwmon", 10); a name without digits is all prefix with number 0.
  const auto split = [](std::string_view s) {
    const std::size_t start = std::min(s.find_first_of("0123456789"), s.size());
    std::uint64_t n = 0;
    std::from_chars(s.data() + start, s.data() + s.size(), n);
    return std::pair{s.substr(0, start), n};
  };
  const auto sa = split(a), sb = split(b);
  if (sa != sb) return sa < sb;
  // Names such as "a1" and "a01" split alike, so the full text decides and distinct names never
  // tie.
  return a < b;
}

std::optional<std::int64_t> parse_integer(const char* text, std::size_t size) {
  const char* end = text + size;
  while (text < end && *text == ' ') ++text;
  std::int64_t value = 0;
  const auto [last, error] = std::from_chars(text, end, value);
  // "42\n" and "42 7" both give 42; "42abc", empty text and a number beyond 64 bits give none.
  if (error != std::errc{} || (last < end && *last != '\n' && *last != ' ')) return std::nullopt;
  return value;
}

std::string trimmed(const char* text, std::size_t size) {
  while (size > 0 && (text[size - 1] == '\n' || text[size - 1] == ' ')) --size;
  return std::string(text, size);
}

}  // namespace

void list_into(int dir_fd, const char* folder, std::string_view prefix,
               std::vector<std::string>& names, std::size_t from) {
  // `from` must not exceed names.size(), since entries from there on are assigned by index.
  std::size_t count = from;  // the names are written over the last listing's, keeping their room
  const int fd = ::openat(dir_fd, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  // A successful fdopendir takes over the descriptor and closedir releases it, so it is closed
  // here only when fdopendir failed.
  if (dir == nullptr && fd >= 0) ::close(fd);
  while (const dirent* entry = dir != nullptr ? ::readdir(dir) : nullptr) {
    if (std::string_view(entry->d_name).starts_with(prefix) && entry->d_name[0] != '.') {
      if (count == names.size()) names.emplace_back();
      names[count++].assign(entry->d_name);
    }
  }
  if (dir != nullptr) ::closedir(dir);
  // Drops leftovers of a longer earlier listing; with a missing folder, everything from `from` on
  // goes.
  names.resize(count);
  std::sort(names.begin() + static_cast<std::ptrdiff_t>(from), names.end(), numeric_less);
}

std::vector<std::string> list(int dir_fd, const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  list_into(dir_fd, folder.c_str(), prefix, names);
  return names;
}

std::optional<std::string> read_text(int dir_fd, const std::string& path) {
  std::string buf;
  if (!proc::read_start(dir_fd, path.c_str(), buf, 4096)) return std::nullopt;
  return trimmed(buf.data(), buf.size());
}

std::optional<std::int64_t> read_integer(int dir_fd, const std::string& path) {
  std::string buf;
  if (!proc::read_start(dir_fd, path.c_str(), buf, 64)) return std::nullopt;
  return parse_integer(buf.data(), buf.size());
}

bool exists(int dir_fd, const std::string& path) {
  // R_OK makes a file that is present but unreadable count as absent.
  return ::faccessat(dir_fd, path.c_str(), R_OK, 0) == 0;
}

std::string link_name(int dir_fd, const std::string& path) {
  char target[4096];
  const ssize_t n = ::readlinkat(dir_fd, path.c_str(), target, sizeof target);
  if (n <= 0) return {};
  // readlinkat writes no terminating zero, so the length comes from its return value.
  const std::string_view text(target, static_cast<std::size_t>(n));
  const std::size_t slash = text.rfind('/');
  return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

std::optional<std::int64_t> HeldValue::integer(int dir_fd) {
  // A 64-bit integer takes at most 20 characters, sign included, so it fits with its newline.
  char buf[64];
  const ssize_t n = file_.read(dir_fd, path_.c_str(), buf, sizeof buf, true);
  if (n <= 0) return std::nullopt;
  return parse_integer(buf, static_cast<std::size_t>(n));
}

std::optional<std::string> HeldValue::text(int dir_fd) {
  char buf[64];
  const ssize_t n = file_.read(dir_fd, path_.c_str(), buf, sizeof buf, true);
  if (n <= 0) return std::nullopt;
  return trimmed(buf, static_cast<std::size_t>(n));
}

}  // namespace halvix::sysinfo::sysfs
