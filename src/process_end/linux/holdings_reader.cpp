#include "process_end/linux/holdings_reader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "process_end/linux/holdings_text.hpp"
#include "sysinfo/linux/proc_file.hpp"

namespace halvix::process_end::linux_holdings {
namespace {

// Why a folder or file of the process could not be opened. EPERM on a path below the process's
// folder is hidepid's answer; EACCES the file's own mode (another user's, or a process that is not
// dumpable, whose files belong to root).
Withholding withholding_of(int error) {
  if (error == EPERM) return Withholding::hidden;
  if (error == EACCES) return Withholding::refused;
  return Withholding::none;  // gone meanwhile: the caller sees the process's end
}

template <typename T>
Holding<T> withheld(int error) {
  Holding<T> out;
  out.withheld = withholding_of(error);
  return out;
}

class Folder {
 public:
  Folder(int dir, const char* path)
      : fd_(::openat(dir, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)), error_(errno) {}
  ~Folder() {
    if (fd_ >= 0) ::close(fd_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  int fd() const { return fd_; }
  int error() const { return error_; }

 private:
  int fd_;
  int error_;
};

// The descriptors' numbers in fd/, lowest first.
std::vector<int> descriptors(int fd_dir) {
  std::vector<int> numbers;
  DIR* listing = sysinfo::proc::list_folder(fd_dir);
  if (listing == nullptr) return numbers;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    int n = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), n);
    if (error == std::errc() && end == name.data() + name.size()) numbers.push_back(n);
  }
  ::closedir(listing);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// A descriptor's link; none when it cannot be read (closed meanwhile, say), with errno.
std::optional<std::string> link_of(int fd_dir, const char* name) {
  std::string target(4096, '\0');
  const ssize_t n = ::readlinkat(fd_dir, name, target.data(), target.size());
  if (n < 0) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  return target;
}

// The lines of a file read in pieces: smaps and the socket tables of a busy machine run to
// megabytes, which are never held whole. false when the file cannot be read, with errno.
template <typename Each>
bool each_line(int dir, const char* path, Each&& each) {
  const int fd = ::openat(dir, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string buffer(64 * 1024, '\0');
  std::size_t kept = 0;  // the start of a line that the last piece cut
  ssize_t n = 0;
  while ((n = ::read(fd, buffer.data() + kept, buffer.size() - kept)) > 0) {
    const std::string_view text(buffer.data(), kept + static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1)
      each(text.substr(start, end - start));
    kept = text.size() - start;
    if (kept == buffer.size()) buffer.resize(buffer.size() * 2);  // one line longer than a piece
    std::memmove(buffer.data(), buffer.data() + start, kept);
  }
  const int error = errno;
  ::close(fd);
  if (n == 0 && kept > 0) each(std::string_view(buffer.data(), kept));
  errno = error;
  return n == 0;
}

}  // namespace

Holding<OpenFile> read_files(int dir, std::size_t limit) {
  const Folder fds(dir, "fd");
  if (fds.fd() < 0) return withheld<OpenFile>(fds.error());
  const Folder infos(dir, "fdinfo");
  const std::vector<int> numbers = descriptors(fds.fd());
  Holding<OpenFile> out;
  if (numbers.size() > limit) out.total = numbers.size();
  std::string info;
  for (const int number : numbers) {
    if (out.entries.size() >= limit) break;
    const std::string name = std::to_string(number);
    const auto link = link_of(fds.fd(), name.c_str());
    if (!link) {
      if (errno != ENOENT) ++out.unreadable;  // ENOENT: closed since the listing
      continue;
    }
    struct stat file {};
    const bool stated = ::fstatat(fds.fd(), name.c_str(), &file, 0) == 0;
    const auto target = linux_text::classify_target(
        *link, stated ? std::optional<mode_t>(file.st_mode) : std::nullopt,
        stated ? std::optional<nlink_t>(file.st_nlink) : std::nullopt);
    OpenFile entry{number,         target.kind,  std::string(target.text),
                   target.deleted, std::nullopt, std::nullopt};
    // pos and flags lead the text; an epoll's or inotify's runs on with one line per watch.
    if (infos.fd() >= 0 && sysinfo::proc::read_start(infos.fd(), name.c_str(), info, 256)) {
      const auto parsed = linux_text::parse_fdinfo(info);
      entry.mode = parsed.mode;
      entry.position = parsed.position;
    }
    out.entries.push_back(std::move(entry));
  }
  return out;
}

Holding<Connection> read_connections(int dir) {
  const Folder fds(dir, "fd");
  if (fds.fd() < 0) return withheld<Connection>(fds.error());
  // Each socket by its inode, with the lowest descriptor that holds it.
  std::unordered_map<std::uint64_t, int> sockets;
  constexpr std::string_view kSocket = "socket:[";
  for (const int number : descriptors(fds.fd())) {
    const auto link = link_of(fds.fd(), std::to_string(number).c_str());
    if (!link || !link->starts_with(kSocket)) continue;
    std::uint64_t inode = 0;
    const char* begin = link->data() + kSocket.size();
    const auto [end, error] = std::from_chars(begin, link->data() + link->size(), inode);
    if (error == std::errc() && *end == ']') sockets.try_emplace(inode, number);
  }
  Holding<Connection> out;
  if (sockets.empty()) return out;
  constexpr std::pair<const char*, Protocol> kTables[] = {{"net/tcp", Protocol::tcp},
                                                          {"net/tcp6", Protocol::tcp6},
                                                          {"net/udp", Protocol::udp},
                                                          {"net/udp6", Protocol::udp6}};
  for (const auto& [path, table_protocol] : kTables) {
    const Protocol protocol = table_protocol;  // clang 14 captures no structured binding
    const bool read = each_line(dir, path, [&](std::string_view line) {
      auto parsed = linux_text::parse_socket_line(line, protocol);
      if (!parsed) return;
      const auto found = sockets.find(parsed->inode);
      if (found == sockets.end()) return;
      parsed->connection.fd = found->second;
      out.entries.push_back(std::move(parsed->connection));
    });
    // A kernel without IPv6 has no tcp6; a table refused is the whole list's refusal.
    if (!read && errno != ENOENT) {
      const Withholding why = withholding_of(errno);
      if (why != Withholding::none) return withheld<Connection>(errno);
    }
  }
  return out;
}

Holding<MemoryMap> read_memory_maps(int dir) {
  linux_text::SmapsSum sum;
  if (!each_line(dir, "smaps", [&](std::string_view line) { sum.line(line); }))
    return withheld<MemoryMap>(errno);
  Holding<MemoryMap> out;
  out.entries = sum.finish();
  return out;
}

}  // namespace halvix::process_end::linux_holdings
