// A battery's entry from what the battery class driver reports, and the mains flag.
#include <gtest/gtest.h>

#include <vector>

#include "power_facts.hpp"

namespace halvix::sysinfo::windows {
namespace {

// Checks how a battery's raw driver figures become a Battery entry, and how the line status byte
// becomes a mains flag. The facts are in thousandths, so 9500 becomes 9.5 W, and the rate is
// negative while discharging. The state bits can be combined, as in the charging row.
constexpr std::uint32_t kOnLine = 0x1, kDischarging = 0x2, kCharging = 0x4;
// All bits set marks a figure the driver can't give; it must end up as an empty field, never as a
// number.
constexpr std::uint32_t kUnknown = 0xffffffff;

TEST(WindowsPower, BatteryEntries) {
  struct Case {
    const char* what;
    BatteryFacts facts;
    Battery want;
  };
  // In the first row 38000 of 50000 is 76 %, and 38000 at 9500 lasts 4 h, or 14400 s. Relative
  // units still allow such ratios: 50 at 25 lasts 2 h, or 7200 s.
  const std::vector<Case> cases{
      {"discharging at 9.5 W from 38 Wh, no estimate",
       {0x80000000, 57000, 50000, 112, kDischarging, 38000, 11800, -9500, kUnknown},
       {"BAT0", 76.0, BatteryState::discharging, 9.5, 14400, {}, 50000.0 * 100 / 57000, 112}},
      {"the driver's estimate wins over the rate's",
       {0x80000000, 57000, 50000, 112, kDischarging, 38000, 11800, -9500, 13000},
       {"BAT0", 76.0, BatteryState::discharging, 9.5, 13000, {}, 50000.0 * 100 / 57000, 112}},
      {"charging at 20 W with 10 Wh to go, no cycle count",
       {0x80000000, 50000, 50000, 0, kOnLine | kCharging, 40000, 12000, 20000, kUnknown},
       {"BAT0", 80.0, BatteryState::charging, 20.0, {}, 1800, 100.0, {}}},
      {"on line and at its full capacity",
       {0x80000000, 50000, 48000, 3, kOnLine, 48000, 12000, 0, kUnknown},
       {"BAT0", 100.0, BatteryState::full, 0.0, {}, {}, 96.0, 3}},
      {"on line, held below full",
       {0x80000000, 50000, 48000, 3, kOnLine, 38400, 12000, 0, kUnknown},
       {"BAT0", 80.0, BatteryState::not_charging, 0.0, {}, {}, 96.0, 3}},
      {"relative units: a charge and a time, but no watts",
       {0xC0000000, 100, 100, 0, kDischarging, 50, kUnknown, -25, kUnknown},
       {"BAT0", 50.0, BatteryState::discharging, {}, 7200, {}, 100.0, {}}},
      {"nothing known",
       {0, kUnknown, kUnknown, 0, 0, kUnknown, kUnknown, INT32_MIN, kUnknown},
       {"BAT0", {}, BatteryState::unknown, {}, {}, {}, {}, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(battery_entry("BAT0", c.facts), c.want) << c.what;
}

// 255 stays distinct from 0, so an unknown supply isn't reported as being off the mains.
TEST(WindowsPower, MainsFromTheLineStatus) {
  EXPECT_EQ(mains_from_ac_line(0), false);
  EXPECT_EQ(mains_from_ac_line(1), true);
  EXPECT_EQ(mains_from_ac_line(255), std::nullopt);
}

}  // namespace
}  // namespace halvix::sysinfo::windows
