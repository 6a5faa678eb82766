/*
 * Runs the shared tables through the tracker and the share formula, and checks directly which
 * state retire receives and what find returns.
 */
#include <gtest/gtest.h>

#include "process_rules_cases.hpp"

namespace halvix::sysinfo {
namespace {

TEST(ProcessTracker, TableOfListings) {
  for (const cases::TrackerCase& c : cases::tracker_cases())
    EXPECT_EQ(cases::tracker_case_differs(c), "") << c.what;
}

// What a reader keeps outside the state (an open file) must reach it before the state goes.
TEST(ProcessTracker, RetireGetsTheStateThatGoes) {
  ProcessTracker<std::string> tracker;
  std::vector<std::string> retired;
  const auto retire = [&retired](std::string& s) { retired.push_back(s); };
  tracker.see(10, 500).state = "first at 10";
  tracker.see(11, 500).state = "at 11";
  tracker.sweep(retire);
  // The new start time makes this another process, so see itself retires "first at 10", before any
  // sweep.
  const auto again = tracker.see(10, 900, retire);
  EXPECT_TRUE(again.fresh);
  EXPECT_EQ(again.state, "");
  // Pid 11 was not seen since the last sweep and goes now; pid 10 was, and stays.
  tracker.sweep(retire);
  EXPECT_EQ(retired, (std::vector<std::string>{"first at 10", "at 11"}));
}

TEST(ProcessTracker, FindLooksWithoutKeepingAlive) {
  ProcessTracker<int> tracker;
  tracker.see(7, 1).state = 42;
  tracker.sweep();
  ASSERT_NE(tracker.find(7), nullptr);
  EXPECT_EQ(*tracker.find(7), 42);
  EXPECT_EQ(tracker.find(8), nullptr);
  tracker.sweep();  // found but not seen: gone
  EXPECT_EQ(tracker.find(7), nullptr);
}

TEST(ProcessShare, PercentOfOneProcessorCappedAtAll) {
  // For example, 520 ticks used out of 400 over four processors would be 520 %, capped at 400.
  for (const cases::ShareCase& c : cases::share_cases())
    EXPECT_FLOAT_EQ(cases::run_share_case(c), c.share) << c.what;
}

}  // namespace
}  // namespace halvix::sysinfo
