// Reads of the small files of /proc and /sys, relative to an open folder.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sysinfo/system.hpp"

namespace halvix::sysinfo::proc {

// A folder opened for the reads relative to it (openat and the like); -1 when it cannot be.
int open_folder(const std::string& path);
// A listing of the folder `dir_fd`, through a descriptor of its own (`dir_fd` stays the
// caller's); null when it cannot be listed.
DIR* list_folder(int dir_fd);

// Reads at most `limit` bytes from the start of a file into `buf`, reusing its capacity: all of a
// small file, the start of one that anybody can make long (a command line). false (and `buf`
// empty) when it cannot be opened or read.
bool read_start(int dir_fd, const char* path, std::string& buf, std::size_t limit);
inline bool read_whole(int dir_fd, const char* path, std::string& buf) {
  return read_start(dir_fd, path, buf, SIZE_MAX);
}

// A file of one process kept open between readings: reading it again from its start costs about
// a third of opening, reading and closing it. The kernel ties the open file to the process, not
// to its pid: once the process has ended the file reads an error, even after another process
// has been given the same pid.
class HeldFile {
 public:
  HeldFile() = default;
  HeldFile(HeldFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  HeldFile& operator=(HeldFile&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile() { reset(); }

  bool held() const { return fd_ >= 0; }
  void reset();

  // Up to `size` bytes from the start of the file: through the held file while it reads, else
  // from `path` below `dir_fd`, which is then held if `may_hold`. -1 when neither can be read; a
  // file that reads nothing is not held.
  ssize_t read(int dir_fd, const char* path, char* buf, std::size_t size, bool may_hold);

 private:
  int fd_ = -1;
};

// The files a reader holds open, against its budget: a read through it may hold its file while
// there is room, and a file given up frees its place.
class HeldBudget {
 public:
  explicit HeldBudget(std::size_t limit = 0) : limit_(limit) {}

  ssize_t read(HeldFile& file, int dir_fd, const char* path, char* buf, std::size_t size) {
    if (file.held()) --held_;  // counted again below if it stays held
    const ssize_t n = file.read(dir_fd, path, buf, size, held_ < limit_);
    if (file.held()) ++held_;
    return n;
  }
  void release(HeldFile& file) {
    if (!file.held()) return;
    file.reset();
    --held_;
  }

 private:
  std::size_t limit_;
  std::size_t held_ = 0;
};

// The files of /proc that one refresh reads, each into one buffer, and, while a log is given,
// whether each could be read (the metrics endpoint shows it). Each file is held open and read
// again from its start at the next refresh, which costs less than opening it again: the window
// reads them every 2 s, even minimised.
class SourceFiles {
 public:
  explicit SourceFiles(int proc_fd) : proc_fd_(proc_fd) {}
  ~SourceFiles();
  SourceFiles(const SourceFiles&) = delete;
  SourceFiles& operator=(const SourceFiles&) = delete;
  // Where the reads that follow are noted; null notes nothing.
  void log_to(std::vector<SourceRead>* log) { log_ = log; }
  // The text of `file`, a literal "/proc/..." (its name in the log, its path below the root),
  // valid until the next read; none when it cannot be read. `noted` false keeps it out of the
  // log: a file that only the window's figures need.
  std::optional<std::string_view> read(std::string_view file, bool noted = true);
  // Whether `file` exists: a missing optional file is no failure to read it.
  bool exists(std::string_view file) const;

 private:
  // The whole text of `file` into buffer_, through its held descriptor while that reads.
  bool read_held(std::string_view file);

  struct Held {
    std::string_view file;
    int fd;
  };
  // The refreshes read a dozen files at most; more are opened afresh each time.
  static constexpr std::size_t kMostHeld = 32;

  int proc_fd_;
  std::string buffer_;
  std::vector<Held> held_;
  std::vector<SourceRead>* log_ = nullptr;
};

}  // namespace halvix::sysinfo::proc
