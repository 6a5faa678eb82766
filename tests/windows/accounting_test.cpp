#include "accounting.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace halvix::sysinfo::windows {
namespace {

TEST(ProcessorUsage, IsTheShareOfTheIntervalThatWasNotIdle) {
  // Kernel time includes idle time, as the system reports it.
  const struct {
    const char* what;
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

// Readings of one refresh: (device key, counter value).
using Round = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

std::vector<std::uint64_t> totals_after(const std::vector<Round>& rounds) {
  CounterTotal counter;
  std::vector<std::uint64_t> totals;
  for (const auto& round : rounds) {
    for (const auto& [key, value] : round) counter.add_reading(key, value);
    counter.end_refresh();
    totals.push_back(counter.total());
  }
  return totals;
}

TEST(CounterTotal, CountsOnlyTrafficSinceTheFirstReadingAndNeverGoesBack) {
  const struct {
    const char* what;
    std::vector<Round> rounds;
    std::vector<std::uint64_t> expected;
  } cases[] = {
      {"first reading is the baseline", {{{1, 5'000'000}}, {{1, 5'000'100}}}, {0, 100}},
      {"devices add up", {{{1, 10}, {2, 1000}}, {{1, 15}, {2, 1100}}}, {0, 105}},
      {"a reset counter contributes its new value",
       {{{1, 900}}, {{1, 1000}}, {{1, 30}}, {{1, 50}}},
       {0, 100, 130, 150}},
      {"a device missing from one reading is not counted twice",
       {{{1, 100}, {2, 100}}, {{1, 200}}, {{1, 300}, {2, 150}}},
       {0, 100, 250}},
      {"a device that appears later brings all of its counter",
       {{{1, 0}}, {{1, 10}, {2, 4000}}, {{1, 10}, {2, 4040}}},
       {0, 4010, 4050}},
      {"when the first refresh read nothing, the next one is the baseline",
       {{}, {{1, 7'000'000}}, {{1, 7'000'040}}},
       {0, 0, 40}},
      {"no change", {{{1, 42}}, {{1, 42}}}, {0, 0}},
      {"counters near the top of the range", {{{1, UINT64_MAX - 10}}, {{1, UINT64_MAX}}}, {0, 10}},
  };
  for (const auto& c : cases) EXPECT_EQ(totals_after(c.rounds), c.expected) << c.what;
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
  for (const auto& c : cases) EXPECT_EQ(start_time_from_creation(c.creation), c.expected) << c.what;
}

}  // namespace
}  // namespace halvix::sysinfo::windows
