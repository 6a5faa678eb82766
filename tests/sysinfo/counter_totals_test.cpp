/*
 * Runs one shared table of counter listings through the totals twice, keyed by string and then by
 * 64-bit number, and separately checks the step between two readings.
 */
#include "sysinfo/counter_totals.hpp"

#include <gtest/gtest.h>

#include "counter_cases.hpp"

namespace halvix::sysinfo {
namespace {

// Linux keys devices by name, Windows by number: the same table holds for both.
TEST(CounterTotals, TableOfListingsByNameAndByNumber) {
  for (const cases::CounterCase& c : cases::counter_cases()) {
    const auto by_name =
        cases::run_counter_case<std::string>(c, [](const std::string& n) { return n; });
    EXPECT_EQ(by_name.first, c.totals) << c.what;
    EXPECT_LE(by_name.second, c.remembered_at_most) << c.what;
    const auto by_number = cases::run_counter_case<std::uint64_t>(c, cases::NumberedKeys());
    EXPECT_EQ(by_number.first, c.totals) << c.what;
    EXPECT_LE(by_number.second, c.remembered_at_most) << c.what;
  }
}

TEST(CounterStep, GrowthOrAllOfAResetCounter) {
  // A reading lower than the last means the counter began again from zero, so 1000 followed by 30
  // gives 30, not a wrapped difference.
  const struct {
    std::uint64_t before, now, expected;
  } cases[] = {
      {10, 15, 5}, {15, 15, 0}, {1000, 30, 30}, {0, cases::kMax, cases::kMax}, {cases::kMax, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(counter_step(c.before, c.now), c.expected) << c.before;
}

}  // namespace
}  // namespace halvix::sysinfo
