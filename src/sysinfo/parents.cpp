/*
 * Indexes start times by pid, then checks each process's parent against them and zeroes impossible
 * ones.
 */
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "sysinfo/system.hpp"

namespace halvix::sysinfo {

void settle_parents(std::vector<Process>& listing,
                    std::vector<std::pair<std::uint32_t, std::uint64_t>>& starts) {
  // (pid, start time), sorted by pid and looked up by halves.
  starts.clear();
  for (const Process& p : listing) starts.emplace_back(p.pid, p.start_time);
  std::sort(starts.begin(), starts.end());
  for (Process& p : listing) {
    if (p.ppid == p.pid) {
      p.ppid = 0;
      continue;
    }
    // Start time 0 sorts first, so this finds the parent pid's earliest entry.
    const auto it = std::lower_bound(starts.begin(), starts.end(),
                                     std::pair<std::uint32_t, std::uint64_t>{p.ppid, 0});
    // Equal start times keep the parent: for a child at 500, 700 clears it, 500 does not.
    if (it != starts.end() && it->first == p.ppid && it->second > p.start_time) p.ppid = 0;
  }
}

}  // namespace halvix::sysinfo
