// Plain readings of what the process listing tells of a process: its state from its threads'
// records and its start time from its creation time. No Windows headers, so that the native
// build tests them too.
#pragma once

#include <cstdint>
#include <span>

#include "sysinfo/system.hpp"

namespace halvix::sysinfo::windows {

// One thread of a process listing: its scheduling state and, while waiting, why.
struct ThreadStatus {
  std::uint32_t state = 0;
  std::uint32_t wait_reason = 0;
};
inline constexpr std::uint32_t kThreadWaiting = 5;
inline constexpr std::uint32_t kWaitSuspended = 5;

// A process with no thread left has ended and waits for the handles on it to close; one whose
// every thread is suspended is stopped; any other is running as far as the list tells.
ProcessState state_from_threads(std::span<const ThreadStatus> threads);

// A process's creation time (100 ns units since 1601) as its start time: microseconds since
// 1970, which stays below 2^53 and so survives the page's numbers; 0 for a time before 1970 (the
// system's own processes report 0).
std::uint64_t start_time_from_creation(std::uint64_t creation_time);

}  // namespace halvix::sysinfo::windows
