// Plain readings of what the battery devices tell (their information and status records) and of
// the system's power status. No Windows headers, so that the native build tests them too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sysinfo/sensors.hpp"

namespace halvix::sysinfo::windows {

// The fields of BATTERY_INFORMATION, BATTERY_STATUS and the estimated time that a battery's
// entry needs, as the battery class driver fills them.
struct BatteryFacts {
  std::uint32_t capabilities = 0;
  std::uint32_t designed_capacity = 0;  // mWh, or relative units
  std::uint32_t full_charged_capacity = 0;
  std::uint32_t cycle_count = 0;
  std::uint32_t power_state = 0;
  std::uint32_t capacity = 0xffffffff;        // mWh now
  std::uint32_t voltage = 0xffffffff;         // mV
  std::int32_t rate = INT32_MIN;              // mW, negative while discharging
  std::uint32_t estimated_time = 0xffffffff;  // seconds until empty at the present rate
};

// The record's entry for one battery.
Battery battery_entry(std::string name, const BatteryFacts& facts);

// SYSTEM_POWER_STATUS's ACLineStatus: 0 offline, 1 online, 255 unknown.
std::optional<bool> mains_from_ac_line(std::uint8_t ac_line_status);

}  // namespace halvix::sysinfo::windows
