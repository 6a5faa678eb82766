/*
 * Reads small kernel files below an open folder, either in one go into a string or again and again
 * through a descriptor kept open. HeldFile::read tries its held descriptor first, and falls back
 * to opening the path when that yields nothing.
 */
#include "sysinfo/linux/proc_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace halvix::sysinfo::proc {

bool read_start(int dir_fd, const char* path, std::string& buf, std::size_t limit) {
  buf.clear();
  if (dir_fd < 0) return false;
  const int fd = ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (buf.capacity() < 4096) buf.reserve(4096);
  std::size_t used = 0;
  bool ok = true;
  while (used < limit) {
    // Grows only when full: the first pass fills at least the reserved 4096 bytes, later ones
    // double what was read, and `limit` caps both.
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
  const int error = errno;  // a reader asks why a read failed
  ::close(fd);
  errno = error;
  // Cuts off the unread tail that resize had filled with zeros.
  buf.resize(ok ? used : 0);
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

}  // namespace halvix::sysinfo::proc
