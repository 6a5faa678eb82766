/*
 * Reduces thread records to one process state and moves creation times to the Unix epoch.
 */
#include "process_facts.hpp"

namespace halvix::sysinfo::windows {

ProcessState state_from_threads(std::span<const ThreadStatus> threads) {
  if (threads.empty()) return ProcessState::zombie;
  for (const ThreadStatus& t : threads)
    if (t.state != kThreadWaiting || t.wait_reason != kWaitSuspended) return ProcessState::running;
  return ProcessState::stopped;
}

std::uint64_t start_time_from_creation(std::uint64_t creation_time) {
  constexpr std::uint64_t kUnixEpoch = 116444736000000000;  // 1970-01-01 in 100 ns since 1601
  // A creation time 10000000 units past the epoch gives 1000000 microseconds, one second.
  return creation_time > kUnixEpoch ? (creation_time - kUnixEpoch) / 10 : 0;
}

}  // namespace halvix::sysinfo::windows
