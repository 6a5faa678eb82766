#include "sysinfo/linux/proc_text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace halvix::sysinfo::proc_text {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool read_whole(int dir_fd, const char* path, std::string& buf) {
  buf.clear();
  if (dir_fd < 0) return false;
  const int fd = ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (buf.capacity() < 4096) buf.reserve(4096);
  std::size_t used = 0;
  bool ok = true;
  for (;;) {
    if (used == buf.size()) buf.resize(std::max<std::size_t>(buf.capacity(), used * 2));
    const ssize_t n = ::read(fd, buf.data() + used, buf.size() - used);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  buf.resize(ok ? used : 0);
  return ok;
}

std::uint64_t next_number(std::string_view& s) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  const bool negative = i < s.size() && s[i] == '-';
  if (negative) ++i;
  std::uint64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    const auto digit = static_cast<std::uint64_t>(s[i] - '0');
    v = v > (kMax - digit) / 10 ? kMax : v * 10 + digit;
  }
  s.remove_prefix(i);
  return negative ? 0 : v;
}

std::string_view next_line(std::string_view& s) {
  const std::size_t end = s.find('\n');
  const std::string_view line = s.substr(0, end);
  s.remove_prefix(end == std::string_view::npos ? s.size() : end + 1);
  return line;
}

std::optional<std::string_view> keyed_value(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const std::string_view line = next_line(text);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (trim(line.substr(0, colon)) == key) return trim(line.substr(colon + 1));
  }
  return std::nullopt;
}

std::optional<std::uint64_t> leading_number(std::string_view text) {
  text = trim(text);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  return next_number(text);
}

}  // namespace halvix::sysinfo::proc_text
