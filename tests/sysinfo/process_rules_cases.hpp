// The process rules' cases: listings of processes and what the tracker must keep of them, and
// the shares that the share formula gives; shared by the native tests and the program that runs
// them as a Windows executable under Wine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sysinfo/process_share.hpp"
#include "sysinfo/process_tracker.hpp"

namespace halvix::sysinfo::cases {

struct Started {
  std::uint32_t pid = 0;
  std::uint64_t start_time = 0;
  // How many listings in a row have seen this process, this one included: 1 for a new state.
  int seen = 0;
};
using ProcessListing = std::vector<Started>;

struct TrackerCase {
  std::string what;
  std::vector<ProcessListing> listings;
  std::vector<std::size_t> held;     // processes held after each listing's sweep
  std::vector<std::size_t> retired;  // states handed back during each listing and its sweep
};

inline std::vector<TrackerCase> tracker_cases() {
  return {
      {"a process keeps its state while it lives",
       {{{10, 500, 1}, {11, 600, 1}}, {{10, 500, 2}, {11, 600, 2}}, {{10, 500, 3}, {11, 600, 3}}},
       {2, 2, 2},
       {0, 0, 0}},
      {"a pid back under another start time is another process",
       {{{10, 500, 1}}, {{10, 500, 2}}, {{10, 900, 1}}, {{10, 900, 2}}},
       {1, 1, 1, 1},
       {0, 0, 1, 0}},
      {"a process the listing lost is forgotten, and new when it is listed again",
       {{{10, 500, 1}, {11, 600, 1}}, {{11, 600, 2}}, {{10, 500, 1}, {11, 600, 3}}},
       {2, 1, 2},
       {0, 1, 0}},
      {"an empty listing forgets everything",
       {{{1, 0, 1}, {2, 0, 1}, {3, 0, 1}}, {}, {{2, 0, 1}}},
       {3, 0, 1},
       {0, 3, 0}},
      {"start time 0, as the system's own processes give, is a start time like any other",
       {{{0, 0, 1}, {4, 0, 1}}, {{0, 0, 2}, {4, 0, 2}}},
       {2, 2},
       {0, 0}},
  };
}

// Runs one case through a tracker; returns what differs from the case, empty when nothing does.
inline std::string tracker_case_differs(const TrackerCase& c) {
  struct Kept {
    int seen = 0;
  };
  ProcessTracker<Kept> tracker;
  std::string differs;
  for (std::size_t l = 0; l < c.listings.size(); ++l) {
    const std::string at = "listing " + std::to_string(l) + ": ";
    std::size_t retired = 0;
    const auto retire = [&retired](Kept&) { ++retired; };
    for (const Started& p : c.listings[l]) {
      const auto [state, fresh] = tracker.see(p.pid, p.start_time, retire);
      ++state.seen;
      const std::string pid = "pid " + std::to_string(p.pid);
      if (state.seen != p.seen) differs += at + pid + " seen " + std::to_string(state.seen) + "; ";
      if (fresh != (p.seen == 1)) differs += at + pid + " fresh " + std::to_string(fresh) + "; ";
    }
    tracker.sweep(retire);
    if (tracker.size() != c.held[l])
      differs += at + "held " + std::to_string(tracker.size()) + "; ";
    if (retired != c.retired[l]) differs += at + "retired " + std::to_string(retired) + "; ";
  }
  return differs;
}

struct ShareCase {
  std::string what;
  std::uint64_t all_processors_time = 0;
  std::size_t processors = 0;
  std::uint64_t before = 0, now = 0;  // the process's time
  float share = 0;
};

inline std::vector<ShareCase> share_cases() {
  // One second over four processors, in 100 ns units and in clock ticks.
  return {
      {"one busy thread of four processors", 40'000'000, 4, 0, 10'000'000, 100.0f},
      {"two busy threads", 40'000'000, 4, 5, 20'000'005, 200.0f},
      {"every processor busy", 400, 4, 1000, 1400, 400.0f},
      {"a little", 40'000'000, 4, 0, 1'000'000, 10.0f},
      {"idle", 40'000'000, 4, 77, 77, 0.0f},
      {"no processor time passed", 0, 4, 0, 5'000'000, 0.0f},
      {"read just after a burst: never more than every processor", 400, 4, 0, 520, 400.0f},
      {"a single processor is capped at 100", 100, 1, 0, 150, 100.0f},
      {"a time that went backwards gives nothing", 400, 4, 900, 100, 0.0f},
  };
}

inline float run_share_case(const ShareCase& c) {
  return ProcessShare(c.all_processors_time, c.processors)(c.before, c.now);
}

}  // namespace halvix::sysinfo::cases
