// The processes the endpoint lists: grouped by name (or one group per process), each group's
// processor time a counter that never goes backwards when one of its processes ends, and the
// busiest groups kept steady, so that a scrape's series do not churn with every short burst.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sysinfo/process_tracker.hpp"
#include "sysinfo/system.hpp"

namespace halvix::exporter {

// The longest label value the endpoint writes, in bytes: a process may give itself a name of
// any length, and each of its bytes would be sent with every series of every scrape.
inline constexpr std::size_t kLabelBytes = 128;

struct ProcessGroupOptions {
  std::size_t top = 0;  // how many of the busiest groups are listed
  bool by_pid = false;  // one group per process instead of one per name
  // A group stays listed until it has been out of the busiest this long.
  std::chrono::nanoseconds hold = std::chrono::minutes(5);
};

struct ProcessGroup {
  std::string name;                  // cut at kLabelBytes, where a character ends
  std::optional<std::uint32_t> pid;  // by pid only
  std::uint64_t cpu_ticks = 0;  // every member's processor time since it started, ended ones too
  std::uint64_t resident_bytes = 0;  // of the members running now
  std::uint64_t processes = 0;       // members running now
};

class ProcessGroups {
 public:
  explicit ProcessGroups(ProcessGroupOptions options) : options_(options) {}

  // Folds in one listing of every process, taken at `now`.
  void update(const std::vector<sysinfo::Process>& listing,
              std::chrono::steady_clock::time_point now);
  // The listed groups, in the order of their labels.
  const std::vector<ProcessGroup>& listed() const { return listed_; }

 private:
  struct Group {
    ProcessGroup shown;
    std::uint64_t step = 0;  // processor time gained in the latest listing
    std::optional<std::chrono::steady_clock::time_point> last_busiest;
    bool listed = false;
  };
  struct Member {
    std::uint64_t cpu_ticks = 0;
    std::string group;
  };

  std::string key_of(const sysinfo::Process& process, std::string_view name) const;

  ProcessGroupOptions options_;
  std::unordered_map<std::string, Group> groups_;
  sysinfo::ProcessTracker<Member> members_;
  std::vector<ProcessGroup> listed_;
};

}  // namespace halvix::exporter
