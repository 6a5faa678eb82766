// The battery rules every system shares: state words, time left, health, charge and cycles.
#include <gtest/gtest.h>

#include <vector>

#include "sysinfo/sensors.hpp"

namespace halvix::sysinfo {
namespace {

// Checks the battery rules against tables of worked figures: status words become states, states
// become output words, and a Capacity yields times, health and charge. A figure that can't be
// worked out must come back empty rather than as zero. The tests share no state and can run in any
// order.
TEST(BatteryRules, StateWordsBothWays) {
  const std::vector<std::pair<const char*, BatteryState>> kernel{
      {"Charging", BatteryState::charging}, {"Discharging\n", BatteryState::discharging},
      {"Full", BatteryState::full},         {"Not charging", BatteryState::not_charging},
      {"Unknown", BatteryState::unknown},   {"", BatteryState::unknown},
      {"charging", BatteryState::unknown},  // the kernel's words are capitalised
  };
  // "Discharging\n" has to match despite its newline, while the match stays case-sensitive.
  for (const auto& [word, state] : kernel) EXPECT_EQ(state_from_status(word), state) << word;
  EXPECT_EQ(state_word(BatteryState::charging), "charging");
  EXPECT_EQ(state_word(BatteryState::discharging), "discharging");
  EXPECT_EQ(state_word(BatteryState::full), "full");
  EXPECT_EQ(state_word(BatteryState::not_charging), "not_charging");
  EXPECT_EQ(state_word(BatteryState::unknown), "unknown");
}

TEST(BatteryRules, TimeLeftFitsTheStateAndNeedsARate) {
  struct Case {
    const char* what;
    BatteryState state;
    Capacity capacity;
    std::optional<std::uint64_t> empty, full;
  };
  constexpr std::optional<double> none;
  // Times are in seconds: 40 Wh at 10 W last 4 h, or 14400, and the 10 Wh missing from 50 take
  // half an hour at 20 W, or 1800. The last three rows carry a non-zero rate, so it is the state
  // that leaves both times empty.
  const std::vector<Case> cases{
      {"discharging: 40 Wh at 10 W", BatteryState::discharging, {40, 50, 60, 10}, 14400, {}},
      {"the sign of the rate does not matter",
       BatteryState::discharging,
       {40, 50, 60, -10},
       14400,
       {}},
      {"charging: 10 Wh to go at 20 W", BatteryState::charging, {40, 50, 60, 20}, {}, 1800},
      {"charging past the full figure gives no negative time",
       BatteryState::charging,
       {51, 50, 60, 20},
       {},
       0},
      {"a rate of zero", BatteryState::discharging, {40, 50, 60, 0}, {}, {}},
      {"no rate", BatteryState::discharging, {40, 50, 60, none}, {}, {}},
      {"nothing known held", BatteryState::discharging, {none, 50, 60, 10}, {}, {}},
      {"charging without a full figure", BatteryState::charging, {40, none, 60, 10}, {}, {}},
      {"full: neither", BatteryState::full, {50, 50, 60, 1}, {}, {}},
      {"not charging: neither", BatteryState::not_charging, {40, 50, 60, 3}, {}, {}},
      {"unknown: neither", BatteryState::unknown, {40, 50, 60, 3}, {}, {}},
  };
  for (const auto& c : cases) {
    // Both times start at 1, so an expected empty value proves that fill_time_left cleared the
    // field; merely skipping it would leave the 1 and fail.
    Battery battery{.state = c.state, .time_to_empty = 1, .time_to_full = 1};
    fill_time_left(c.capacity, battery);
    EXPECT_EQ(battery.time_to_empty, c.empty) << c.what;
    EXPECT_EQ(battery.time_to_full, c.full) << c.what;
  }
}

TEST(BatteryRules, HealthChargeAndCycles) {
  EXPECT_EQ(health_percent({.full = 45, .design = 50}), 90.0);
  // A zero on either side counts as unknown, so no division by zero and no health of 0 % comes
  // out.
  EXPECT_EQ(health_percent({.full = 45, .design = 0}), std::nullopt);
  EXPECT_EQ(health_percent({.full = 0, .design = 50}), std::nullopt);
  EXPECT_EQ(health_percent({.full = 45}), std::nullopt);
  EXPECT_EQ(charge_percent({.now = 38, .full = 50}), 76.0);
  EXPECT_EQ(charge_percent({.now = 52, .full = 50}), 100.0);  // a full figure read low
  EXPECT_EQ(charge_percent({.now = 38, .full = 0}), std::nullopt);
  EXPECT_EQ(charge_percent({.full = 50}), std::nullopt);
  EXPECT_EQ(known_cycles(std::nullopt), std::nullopt);
  EXPECT_EQ(known_cycles(0), std::nullopt);
  EXPECT_EQ(known_cycles(312), 312u);
}

}  // namespace
}  // namespace halvix::sysinfo
