// The processes on Windows: one call of the native query lists every process with its times,
// working set, parent, threads and name; a process is opened only once, as it first appears,
// for its owner. A count walks the same snapshot for its counts alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "nt_api.hpp"
#include "process_facts.hpp"
#include "processor_facts.hpp"
#include "sysinfo/process_share.hpp"
#include "sysinfo/process_tracker.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo::windows {

class Processes {
 public:
  explicit Processes(const nt::EntryPoints& entries);

  // Takes one snapshot; returns the bytes it holds, 0 on failure.
  std::size_t query();
  // The snapshot's `filled` bytes as the process list; `times`, the processors' times read next
  // to it (none when they could not be read), the clock of the shares.
  void read(std::size_t filled, std::span<const ProcessorTimes> times,
            std::vector<Process>& processes);
  ProcessCounts count(std::size_t filled) const;

 private:
  // What one process's previous reading left behind.
  struct Kept {
    std::uint64_t processor_time = 0;
    std::uint64_t io_bytes = 0;  // read + written, as the listing counts them
    std::string sid;             // the owner's, binary; empty where the token could not be read
  };

  // The processor time that passed on all processors since the previous snapshot.
  std::uint64_t elapsed_clock(std::span<const ProcessorTimes> times);
  // One entry of `snapshot`, lying at `offset`, its thread records up to `entry_end`.
  void read_entry(std::span<const unsigned char> snapshot, std::size_t offset,
                  std::size_t entry_end, const ProcessShare& share, Process& out);
  // The entry's image name into name_scratch_; empty when its text lies outside the snapshot.
  void read_image_name(std::span<const unsigned char> snapshot, const nt::ProcessEntry& entry);
  // A new process's owner SID, binary; empty when nothing names it.
  std::string owner_sid(std::uint32_t pid);
  // The entry's threads' states into thread_scratch_.
  void read_threads(std::span<const unsigned char> snapshot, std::size_t offset,
                    std::size_t entry_end, std::uint32_t count);

  nt::EntryPoints entries_;
  std::vector<std::uint64_t> buffer_;
  std::u16string name_scratch_;
  std::vector<ThreadStatus> thread_scratch_;
  ProcessTracker<Kept> tracker_;
  std::unordered_map<std::uint32_t, std::string> session_sids_;  // this refresh's, by pid
  bool session_sids_read_ = false;
  std::uint64_t previous_clock_ = 0;  // all processors' time at the previous process reading
  bool have_clock_ = false;
  bool failed_ = false;
};

}  // namespace halvix::sysinfo::windows
