// The power of Linux: the batteries and mains adapters of /sys/class/power_supply.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sysinfo/linux/sysfs_values.hpp"
#include "sysinfo/sensors.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo::linux_power {

class PowerSupplyReader {
 public:
  using Clock = std::chrono::steady_clock::time_point (*)();
  // Reads below `sys_fd`, a /sys root the caller keeps open; `now` tells when it last found them.
  explicit PowerSupplyReader(int sys_fd, Clock now = &std::chrono::steady_clock::now)
      : sys_fd_(sys_fd), now_(now) {}

  // The batteries and mains power; the metrics endpoint also gets, from the same values, each
  // supply's figures as the kernel gives them.
  void read(PowerStatus& out, std::vector<PowerSupplyFigures>* figures = nullptr);

  // The files of a supply that a reading reads, each where the supply has it.
  enum Field : std::size_t {
    status,
    capacity,
    energy_now,
    energy_full,
    energy_full_design,
    charge_now,
    charge_full,
    charge_full_design,
    power_now,
    current_now,
    voltage_now,
    time_to_empty_now,
    time_to_full_now,
    cycle_count,
    online,
    present,
    field_count
  };

 private:
  struct Supply {
    std::string name;
    bool battery = false;  // else a mains adapter
    std::array<std::optional<sysfs::HeldValue>, field_count> files;
  };
  // Each file of a supply read once, where it has it.
  using Values = std::array<std::optional<std::int64_t>, field_count>;
  bool supplies_due();
  void find_supplies();
  Values read_values(Supply& supply);
  static Battery battery_of(const Supply& supply, BatteryState state, const Values& values);

  int sys_fd_;
  Clock now_;
  std::vector<Supply> supplies_;
  // As the sensors: the supplies are found again after kFindEvery readings or kFindAfter, and
  // sooner only when a file failed to read and the folder then lists otherwise.
  static constexpr unsigned kFindEvery = 30;
  static constexpr std::chrono::seconds kFindAfter{60};
  std::chrono::steady_clock::time_point found_at_{};
  unsigned readings_ = kFindEvery;    // since the supplies were found
  bool missed_ = false;               // a file gave no value at the last reading
  std::vector<std::string> listing_;  // the supplies when they were found
  std::vector<std::string> seen_;     // those listed after a miss, kept for its room
};

}  // namespace halvix::sysinfo::linux_power
