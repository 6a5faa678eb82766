#include "sysinfo/linux/proc_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace halvix::sysinfo::proc {

int open_folder(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

DIR* list_folder(int dir_fd) {
  const int list_fd = dir_fd >= 0 ? ::dup(dir_fd) : -1;
  if (list_fd < 0) return nullptr;
  DIR* dir = ::fdopendir(list_fd);
  if (dir == nullptr) {
    ::close(list_fd);
    return nullptr;
  }
  ::rewinddir(dir);  // the duplicate shares its position with dir_fd
  return dir;
}

namespace {

// From the file's current position to its end (at most `limit` bytes) into `buf`, reusing its
// capacity; false (and `buf` empty) when a read fails.
bool read_rest(int fd, std::string& buf, std::size_t limit) {
  buf.clear();
  if (buf.capacity() < 4096) buf.reserve(4096);
  std::size_t used = 0;
  bool ok = true;
  while (used < limit) {
    if (used == buf.size())
      buf.resize(std::min(limit, std::max<std::size_t>(buf.capacity(), used * 2)));
    const ssize_t n = ::read(fd, buf.data() + used, buf.size() - used);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  buf.resize(ok ? used : 0);
  return ok;
}

}  // namespace

bool read_start(int dir_fd, const char* path, std::string& buf, std::size_t limit) {
  buf.clear();
  if (dir_fd < 0) return false;
  const int fd = ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = read_rest(fd, buf, limit);
  const int error = errno;  // a reader asks why a read failed
  ::close(fd);
  errno = error;
  return ok;
}

void HeldFile::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

ssize_t HeldFile::read(int dir_fd, const char* path, char* buf, std::size_t size, bool may_hold) {
  if (fd_ >= 0) {
    const ssize_t n = ::pread(fd_, buf, size, 0);
    if (n > 0) return n;
    reset();  // the process has ended, or its file is no longer ours to read: look again
  }
  if (dir_fd < 0) return -1;
  const int fd = ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t n = ::read(fd, buf, size);
  if (n > 0 && may_hold) {
    fd_ = fd;
  } else {
    ::close(fd);
  }
  return n;
}

namespace {
constexpr std::string_view kProcPrefix = "/proc/";
// A literal's tail is NUL-terminated as the literal is.
const char* below_proc(std::string_view file) { return file.substr(kProcPrefix.size()).data(); }
}  // namespace

SourceFiles::~SourceFiles() {
  for (const Held& h : held_) ::close(h.fd);
}

bool SourceFiles::read_held(std::string_view file) {
  const auto held =
      std::find_if(held_.begin(), held_.end(), [file](const Held& h) { return h.file == file; });
  if (held != held_.end()) {
    if (::lseek(held->fd, 0, SEEK_SET) == 0 && read_rest(held->fd, buffer_, SIZE_MAX) &&
        !buffer_.empty())
      return true;
    // Read again through a new descriptor: an error, or nothing where there was text.
    ::close(held->fd);
    held_.erase(held);
  }
  buffer_.clear();
  if (proc_fd_ < 0) return false;
  const int fd = ::openat(proc_fd_, below_proc(file), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = read_rest(fd, buffer_, SIZE_MAX);
  if (ok && held_.size() < kMostHeld) {
    held_.push_back({file, fd});
  } else {
    ::close(fd);
  }
  return ok;
}

std::optional<std::string_view> SourceFiles::read(std::string_view file, bool noted) {
  const bool ok = read_held(file);
  if (log_ != nullptr && noted) log_->push_back({file, ok});
  return ok ? std::optional<std::string_view>(buffer_) : std::nullopt;
}

bool SourceFiles::exists(std::string_view file) const {
  return proc_fd_ >= 0 && ::faccessat(proc_fd_, below_proc(file), F_OK, 0) == 0;
}

}  // namespace halvix::sysinfo::proc
