#include "accounting.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace halvix::sysinfo::windows
