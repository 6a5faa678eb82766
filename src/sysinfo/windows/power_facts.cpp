/*
 * Turns one battery's raw record into its entry. The driver's "not known" values become empty
 * optionals first, so the capacity rules never reckon with them as numbers.
 */
#include "power_facts.hpp"

#include <cmath>
#include <utility>

namespace halvix::sysinfo::windows {

namespace {

// The battery class driver's flags and its words for "not known".
constexpr std::uint32_t kOnLine = 0x1;
constexpr std::uint32_t kDischarging = 0x2;
constexpr std::uint32_t kCharging = 0x4;
constexpr std::uint32_t kRelative = 0x40000000;  // capacities in arbitrary units, not mWh
constexpr std::uint32_t kUnknown = 0xffffffff;
constexpr std::int32_t kUnknownRate = INT32_MIN;

std::optional<double> known(std::uint32_t value) {
  if (value == kUnknown) return std::nullopt;
  return static_cast<double>(value);
}

BatteryState state_of(const BatteryFacts& f) {
  // The order matters: mains power decides only when the battery is neither charging nor
  // discharging.
  if (f.power_state & kCharging) return BatteryState::charging;
  if (f.power_state & kDischarging) return BatteryState::discharging;
  if (f.power_state & kOnLine) {
    // At 48000 of 50000 the battery is not_charging, at 50000 it is full. Unknown is the largest
    // 32-bit value and would pass the comparison, so it is ruled out first.
    const bool full = f.capacity != kUnknown && f.full_charged_capacity > 0 &&
                      f.capacity >= f.full_charged_capacity;
    return full ? BatteryState::full : BatteryState::not_charging;
  }
  return BatteryState::unknown;
}

}  // namespace

Battery battery_entry(std::string name, const BatteryFacts& facts) {
  Battery battery{std::move(name)};
  battery.state = state_of(facts);
  const Capacity held{
      known(facts.capacity), known(facts.full_charged_capacity), known(facts.designed_capacity),
      facts.rate == kUnknownRate ? std::nullopt : std::optional<double>(facts.rate)};
  battery.charge = charge_percent(held);
  battery.health = health_percent(held);
  // A rate in relative units is no figure of watts, though it still tells the time left.
  if (held.rate && !(facts.capabilities & kRelative)) battery.power = std::fabs(*held.rate) / 1000;
  fill_time_left(held, battery);
  // The driver's own estimate has the last word, so it is set after fill_time_left; unknown or 0
  // leaves that result as it is.
  if (battery.state == BatteryState::discharging && facts.estimated_time != kUnknown &&
      facts.estimated_time > 0)
    battery.time_to_empty = facts.estimated_time;
  battery.cycle_count = known_cycles(facts.cycle_count);
  return battery;
}

std::optional<bool> mains_from_ac_line(std::uint8_t ac_line_status) {
  if (ac_line_status > 1) return std::nullopt;
  return ac_line_status == 1;
}

}  // namespace halvix::sysinfo::windows
