/*
 * Checks the arithmetic that turns raw Windows counters into a processor load, a process's share
 * and a start time. Each test runs a table of plain numbers through one function, with no system
 * call, so the cases are independent of each other and of the machine. Besides ordinary values,
 * the tables pin the input that must give 0 instead of a division by zero or a wrapped unsigned
 * difference.
 */
#include "accounting.hpp"

#include <gtest/gtest.h>

namespace halvix::sysinfo::windows {
namespace {

TEST(ProcessorUsage, IsTheShareOfTheIntervalThatWasNotIdle) {
  // Kernel time includes idle time, as the system reports it.
  const struct {
    const char* what;
    // Each triple is idle, kernel, user. In the first case they grow by 50, 80 and 20: 100 in
    // total, 50 of it idle, so 50%.
    ProcessorTimes previous, current;
    float expected;
  } cases[] = {
      {"half busy in kernel and user", {100, 300, 50}, {150, 380, 70}, 50.0f},
      {"all idle", {0, 0, 0}, {1000, 1000, 0}, 0.0f},
      {"all user", {500, 500, 0}, {500, 500, 1000}, 100.0f},
      {"a quarter busy", {0, 0, 0}, {300, 350, 50}, 25.0f},
      {"no time passed", {10, 20, 30}, {10, 20, 30}, 0.0f},
      {"idle grew more than the total", {0, 0, 0}, {2000, 1000, 0}, 0.0f},
      {"counters went backwards", {900, 1000, 1000}, {10, 20, 30}, 0.0f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(processor_usage(c.previous, c.current), c.expected) << c.what;
}

// The share is process / all * processors * 100, so 10,000,000 of 40,000,000 on four processors is
// 100, and the result may exceed 100.
TEST(ProcessShare, IsAPercentOfOneProcessor) {
  const struct {
    const char* what;
    std::uint64_t process, all;
    std::size_t processors;
    float expected;
  } cases[] = {
      // One second of a process over one second on four processors.
      {"one busy thread of four processors", 10'000'000, 40'000'000, 4, 100.0f},
      {"two busy threads", 20'000'000, 40'000'000, 4, 200.0f},
      {"every processor busy", 40'000'000, 40'000'000, 4, 400.0f},
      {"a little", 1'000'000, 40'000'000, 4, 10.0f},
      {"idle", 0, 40'000'000, 4, 0.0f},
      {"no processor time passed", 5'000'000, 0, 4, 0.0f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(process_share(c.process, c.all, c.processors), c.expected) << c.what;
}

// Creation times count 100 ns units, so the 1970 value is subtracted and the rest divided by 10,
// rounding down: 17977680001234567 becomes 1797768000123456.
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
  for (const auto& c : cases) EXPECT_EQ(start_time_from_creation(c.creation), c.expected) << c.what;
}

}  // namespace
}  // namespace halvix::sysinfo::windows
