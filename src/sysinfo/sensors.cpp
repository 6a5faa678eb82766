/*
 * Turns a battery's raw figures into percentages, times and a state, and gives the words for
 * states and sensor kinds. The functions share no mutable state, but fill_time_left reads
 * battery.state, so that must be set before the call. A missing input leaves its result empty
 * instead of giving zero.
 */
#include "sysinfo/sensors.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace halvix::sysinfo {

namespace {

// The record's words and the kernel's, side by side: one table for both directions.
constexpr std::array<std::pair<BatteryState, std::pair<std::string_view, std::string_view>>, 5>
    kStates{{
        {BatteryState::charging, {"charging", "Charging"}},
        {BatteryState::discharging, {"discharging", "Discharging"}},
        {BatteryState::full, {"full", "Full"}},
        {BatteryState::not_charging, {"not_charging", "Not charging"}},
        {BatteryState::unknown, {"unknown", "Unknown"}},
    }};

// NaN and infinity fail here too, so a value that passes can be a divisor.
bool positive(const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0; }

}  // namespace

std::string_view kind_word(SensorKind kind) {
  switch (kind) {
    case SensorKind::temperature:
      return "temperature";
    case SensorKind::fan:
      return "fan";
    case SensorKind::voltage:
      return "voltage";
  }
  return "temperature";
}

std::string_view state_word(BatteryState state) {
  for (const auto& [s, words] : kStates)
    if (s == state) return words.first;
  return "unknown";
}

BatteryState state_from_status(std::string_view status) {
  // The kernel ends a status with a newline, and "Full\n" would match no word in the table.
  while (!status.empty() && (status.back() == '\n' || status.back() == ' '))
    status.remove_suffix(1);
  for (const auto& [s, words] : kStates)
    if (words.second == status) return s;
  return BatteryState::unknown;
}

void fill_time_left(const Capacity& capacity, Battery& battery) {
  // Cleared first, so that no early return leaves a time from an earlier reading.
  battery.time_to_empty.reset();
  battery.time_to_full.reset();
  if (!capacity.rate || !capacity.now || *capacity.now < 0) return;
  const double rate = std::fabs(*capacity.rate);
  if (!(rate > 0) || !std::isfinite(rate)) return;
  const auto seconds = [rate](double amount) {
    // A charge above full counts as 0 seconds left, since a negative value must not reach the
    // unsigned result.
    return static_cast<std::uint64_t>(std::llround(std::max(0.0, amount) / rate * 3600.0));
  };
  if (battery.state == BatteryState::discharging) {
    battery.time_to_empty = seconds(*capacity.now);
  } else if (battery.state == BatteryState::charging && positive(capacity.full)) {
    // With 50 full, 45 now and a rate of -10, this gives 5 / 10 * 3600 = 1800 seconds.
    battery.time_to_full = seconds(*capacity.full - *capacity.now);
  }
}

std::optional<double> health_percent(const Capacity& capacity) {
  if (!positive(capacity.full) || !positive(capacity.design)) return std::nullopt;
  // Not capped: 52 full over a design of 50 gives 104.
  return *capacity.full * 100.0 / *capacity.design;
}

std::optional<double> charge_percent(const Capacity& capacity) {
  if (!capacity.now || !positive(capacity.full)) return std::nullopt;
  return std::clamp(*capacity.now * 100.0 / *capacity.full, 0.0, 100.0);
}

std::optional<std::uint32_t> known_cycles(std::optional<std::uint64_t> count) {
  // A count beyond 32 bits is dropped, since the cast would wrap it to a wrong number.
  if (!count || *count == 0 || *count > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*count);
}

}  // namespace halvix::sysinfo
