// The processes the endpoint lists: grouped by name (or one group per process), each group's
// processor time a counter that only rises while this program runs, and the busiest groups kept
// steady, so that a scrape's series do not churn with every short burst.
//
// A counter holds the time its members spent since this program's first listing: what a process
// used before that is its baseline, and one that starts later counts from its own start. So each
// counter starts at 0 with the program, and a restart is a clean reset that rate() handles,
// never a fall part of the way that rate() would take for a whole new life. Each tick counts
// once, in the group its process had when it was spent: a rename moves only the ticks after it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sysinfo/process_tracker.hpp"
#include "sysinfo/system.hpp"

namespace halvix::exporter {

// The longest label value the endpoint writes, in bytes: a process may give itself a name of
// any length, and each of its bytes would be sent with every series of every scrape.
inline constexpr std::size_t kLabelBytes = 128;

// The name a kernel thread is grouped by: its kind, without the instance that the kernel writes
// into the name and rewrites as the thread changes work ("kworker/3:1-events" is "kworker",
// "ksoftirqd/0" is "ksoftirqd", "kswapd0" is "kswapd", "scsi_eh_2" is "scsi_eh").
std::string_view kernel_thread_kind(std::string_view name);

struct ProcessGroupOptions {
  std::size_t top = 0;  // how many of the busiest groups are listed
  bool by_pid = false;  // one group per process instead of one per name
  // Each kernel thread under its own name rather than its kind's.
  bool kernel_threads_apart = false;
  // A group stays listed until it has been out of the busiest this long.
  std::chrono::nanoseconds hold = std::chrono::minutes(5);
};

struct ProcessGroup {
  std::string name;                  // cut at kLabelBytes, where a character ends
  std::optional<std::uint32_t> pid;  // by pid only
  // Every member's processor time since the first listing (or its start), ended ones too.
  std::uint64_t cpu_ticks = 0;
  std::uint64_t resident_bytes = 0;  // of the members running now
  std::uint64_t processes = 0;       // members running now
};

class ProcessGroups {
 public:
  explicit ProcessGroups(ProcessGroupOptions options) : options_(options) {}

  // Folds in one listing of every process, taken at `now`. `began` is when the reading of the
  // listing began, in the processes' own start time (Linux: clock ticks since boot): in the next
  // listing, a process new to the listings that started from then on counts all of its time,
  // one that started before (a listing missed it) only its time from that listing on.
  void update(const std::vector<sysinfo::Process>& listing,
              std::chrono::steady_clock::time_point now, std::uint64_t began);
  // The listed groups, in the order of their labels.
  const std::vector<ProcessGroup>& listed() const { return listed_; }
  // Groups kept, listed or not, and the totals of ended ones kept for their return.
  std::size_t remembered() const { return groups_.size() + ended_.size(); }

 private:
  struct Group {
    ProcessGroup shown;
    // Processor time gained in the latest listing (in the first, used before it), to rank by.
    std::uint64_t step = 0;
    std::optional<std::chrono::steady_clock::time_point> last_busiest;
    bool listed = false;
    bool ever_listed = false;
  };
  struct Member {
    std::uint64_t cpu_ticks = 0;  // counted up to here: the baseline of the next listing
  };
  // A listed group whose members have all ended: its total, for a member that comes later (the
  // next run of a timer's job, a recycled pid), so that its series carries on, never falls.
  struct Ended {
    ProcessGroup shown;
    std::uint64_t order = 0;  // when it ended, in groups ended so far
  };

  std::string key_of(const sysinfo::Process& process, std::string_view name) const;
  std::string_view name_of(const sysinfo::Process& process) const;
  Group& group_for(std::string&& key, std::string_view name, const sysinfo::Process& process);
  void count(const std::vector<sysinfo::Process>& listing, std::uint64_t began);
  void choose_listed(std::chrono::steady_clock::time_point now);
  void forget_idle();

  ProcessGroupOptions options_;
  std::unordered_map<std::string, Group> groups_;
  std::unordered_map<std::string, Ended> ended_;
  std::uint64_t ended_count_ = 0;
  sysinfo::ProcessTracker<Member> members_;
  bool baseline_taken_ = false;
  std::uint64_t previous_began_ = 0;  // when the reading of the previous listing began
  std::vector<ProcessGroup> listed_;
};

}  // namespace halvix::exporter
