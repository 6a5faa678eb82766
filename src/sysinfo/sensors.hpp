// The machine's sensors (temperatures, fans, voltages) and its power (batteries, mains), as every
// backend gives them, with the rules that turn a system's raw battery figures into the record's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvix::sysinfo {

enum class SensorKind : std::uint8_t { temperature, fan, voltage };

// One input of a sensor chip, in its unit: degrees Celsius, revolutions per minute or volts.
struct Sensor {
  std::string chip{};    // the chip's name as its driver gives it ("k10temp", "acpitz")
  std::string device{};  // the device the chip belongs to ("0000:00:18.3", "nvme0"); empty if none
  std::string label{};   // the input's label, else its own name ("temp1")
  SensorKind kind = SensorKind::temperature;
  std::optional<double> value{};  // none when the input fails to read
  std::optional<double> high{};
  std::optional<double> critical{};
  bool operator==(const Sensor&) const = default;
};

enum class BatteryState : std::uint8_t { charging, discharging, full, not_charging, unknown };

struct Battery {
  std::string name{};              // "BAT0"
  std::optional<double> charge{};  // percent of its full capacity
  BatteryState state = BatteryState::unknown;
  std::optional<double> power{};                 // watts drawn or given, never negative
  std::optional<std::uint64_t> time_to_empty{};  // seconds, only while discharging
  std::optional<std::uint64_t> time_to_full{};   // seconds, only while charging
  std::optional<double> health{};                // percent: full capacity over design
  std::optional<std::uint32_t> cycle_count{};
  bool operator==(const Battery&) const = default;
};

struct PowerStatus {
  std::vector<Battery> batteries;
  std::optional<bool> mains_power{};  // none when the system does not say
  bool operator==(const PowerStatus&) const = default;
};

// The record's words for a kind of sensor and for a battery's state.
std::string_view kind_word(SensorKind kind);
std::string_view state_word(BatteryState state);
// A state from the kernel's power_supply status words ("Charging", "Not charging", ...).
BatteryState state_from_status(std::string_view status);

// What a battery holds, in one unit family: energy (Wh and W, or µWh and µW, ...) or charge
// (Ah and A, ...). `rate` is the flow in or out in the same family per hour; its sign is ignored,
// since systems disagree on it.
struct Capacity {
  std::optional<double> now{};
  std::optional<double> full{};
  std::optional<double> design{};
  std::optional<double> rate{};
};

// The seconds until empty (discharging) or full (charging), the other left out; none when the
// rate is zero or unknown, or the battery is in neither state.
void fill_time_left(const Capacity& capacity, Battery& battery);
// Full capacity over design capacity, in percent; none where either is missing or zero.
std::optional<double> health_percent(const Capacity& capacity);
// The charge as a share of the full capacity, in percent, held within 0..100.
std::optional<double> charge_percent(const Capacity& capacity);
// A cycle count as systems give it: zero means the battery does not count.
std::optional<std::uint32_t> known_cycles(std::optional<std::uint64_t> count);

}  // namespace halvix::sysinfo
