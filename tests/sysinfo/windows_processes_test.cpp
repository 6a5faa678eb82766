// The Windows process listing's plain readings: states, start times, names.
#include <cstdint>
#include <vector>

#include "sysinfo/windows/process_facts.hpp"
#include "sysinfo/windows/process_name.hpp"
#include "windows_name_cases.hpp"

#include <gtest/gtest.h>

namespace halvix::sysinfo::windows {
namespace {

// Checks three conversions on process listing data: thread states to a process state, creation
// time to a start time, and process id plus image name to a display name. None of them depends on
// another's result.
TEST(ProcessStates, FromTheThreadsOfAListing) {
  const ThreadStatus suspended{kThreadWaiting, kWaitSuspended};
  // Waiting for any reason but suspension must not count as stopped, so 6 stands in for an
  // ordinary wait.
  const ThreadStatus waiting{kThreadWaiting, 6};
  const ThreadStatus running{2, 0};
  const struct {
    const char* what;
    std::vector<ThreadStatus> threads;
    ProcessState state;
  } cases[] = {
      {"no thread left: ended, handles still open", {}, ProcessState::zombie},
      {"every thread suspended", {suspended, suspended}, ProcessState::stopped},
      {"one thread not suspended", {suspended, waiting}, ProcessState::running},
      {"running", {running}, ProcessState::running},
  };
  for (const auto& c : cases) EXPECT_EQ(state_from_threads(c.threads), c.state) << c.what;
}

TEST(StartTime, IsMicrosecondsSince1970FromTheCreationTime) {
  const struct {
    const char* what;
    std::uint64_t creation;
    std::uint64_t expected;
  } cases[] = {
      {"the system's own processes report no time", 0, 0},
      {"before 1970", 116444735999999999, 0},
      {"1970 itself", 116444736000000000, 0},
      {"a tenth of a microsecond after is still 0", 116444736000000009, 0},
      {"2026-12-20 12:00:00.1234567 UTC", 134422416001234567, 1797768000123456},
      // The largest creation time whose start time the page still reads exactly (2^53 - 1).
      {"year 2255", 116444736000000000 + 90071992547409910, 9007199254740991},
  };
  // The result is (creation - 116444736000000000) / 10, rounded down. Earlier times need their own
  // check, since the unsigned subtraction would wrap to a huge value.
  for (const auto& c : cases) EXPECT_EQ(start_time_from_creation(c.creation), c.expected) << c.what;
}

// The image name wins over the id: id 0 with "Registry" stays "Registry", and only an empty image
// makes it "Idle".
TEST(ProcessName, UsesTheImageNameOrTheNamesForUnnamedProcesses) {
  for (const auto& c : cases::kNames) EXPECT_EQ(process_name(c.pid, c.image), c.expected) << c.pid;
}

}  // namespace
}  // namespace halvix::sysinfo::windows
