// The processes on Linux: every process of <proc>, its share of the processors since the previous
// reading, its name and owner, decided when it starts (or renames itself, or runs another
// program), and its files held open between readings.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sysinfo/linux/proc_file.hpp"
#include "sysinfo/linux/proc_text.hpp"
#include "sysinfo/owners.hpp"
#include "sysinfo/process_share.hpp"
#include "sysinfo/process_tracker.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo::linux_processes {

class ProcessTable {
 public:
  // Lists the processes below `proc_fd`, which stays the caller's; `held_files` bounds the files
  // kept open between readings.
  ProcessTable(int proc_fd, std::size_t held_files);
  ~ProcessTable();
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;

  // Reads every process into `out` (entries rewritten in place), each one's share from this
  // refresh's /proc/stat (none when it could not be read), its I/O step when `io`. Returns the
  // entries of the listing, those that ended before they could be read too.
  std::uint64_t read(std::vector<Process>& out, const proc::StatFigures* stat, bool io);
  // Whether <proc> could be listed at all.
  bool listed() const { return dir_ != nullptr; }
  // The entries of the listing, opening no process's files.
  std::uint64_t count_entries();
  // Whether the listing shows every process of the machine, so that the kernel's count of
  // threads (`machine_threads`) matches it.
  bool whole_machine_listed() const { return whole_machine_listed_; }
  // This program's own figures.
  std::optional<SelfFigures> read_self(std::string& buffer);

 private:
  // What one process's previous reading left behind.
  struct Followed {
    std::uint64_t cpu_time = 0;             // utime + stime, in clock ticks
    std::string comm;                       // raw, to notice a rename or an exec
    std::uint64_t code_start = 0;           // to notice an exec that kept comm
    std::string name;                       // UTF-8, ready to hand out
    std::string owner;                      // the user's name, looked at when its program starts
    std::optional<std::uint64_t> io_bytes;  // read + written at the last reading of its io file
    // The reading at which its io file was refused (another user's process); 0: not refused.
    std::uint64_t io_refused_at = 0;
    proc::HeldFile stat_file;
    proc::HeldFile io_file;  // held only while the I/O counters are asked for
  };
  // The processes' shares since the previous reading, from this refresh's /proc/stat.
  ProcessShare share_since(const proc::StatFigures* stat);
  // Carries one process's reading into its state (a new or recycled one, `fresh`, is named
  // afresh, and so is a renamed one) and returns its share of the processors since the last one.
  float follow(Followed& state, const proc::ProcessStat& parsed, bool fresh, const char* pid_dir,
               const ProcessShare& share);
  // A process whose first thread reads as a zombie: its state and memory from its live
  // threads, if it has any (it is a zombie indeed when it has none).
  void judge_by_live_threads(Process& out, const char* pid_dir);
  // Lets the files of a process that is gone, or whose pid another one has now, go.
  void release(Followed& state);
  // Bytes read and written since the previous reading of the process's io file, "<pid>/io".
  std::optional<std::uint64_t> disk_step(const char* io_path, Followed& state);
  // The name of the user the process in <proc>/<pid_dir> acts as: its effective user. Empty
  // when it is gone.
  std::string owner_of(const char* pid_dir, bool kernel_thread);

  int proc_fd_;
  DIR* dir_ = nullptr;  // kept open and rewound: listing /proc is part of every refresh
  bool whole_machine_listed_ = false;
  bool procfs_ = false;  // the kernel's own /proc, not a fixture's copy
  std::uint64_t page_size_ = 4096;
  ProcessTracker<Followed> followed_;
  proc::HeldBudget held_;  // the files of followed_ held open
  std::uint64_t previous_total_ticks_ = 0;
  std::uint64_t readings_ = 0;  // of the table, counted from 1
  bool first_refresh_ = true;
  std::string status_;  // scratch for the owner's lookup
  OwnerNames<uid_t> owners_;
};

}  // namespace halvix::sysinfo::linux_processes
