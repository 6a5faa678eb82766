// The power of Linux: the batteries and mains adapters of /sys/class/power_supply.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "sysinfo/linux/sysfs_values.hpp"
#include "sysinfo/sensors.hpp"

namespace halvix::sysinfo::linux_power {

class PowerSupplyReader {
 public:
  // Reads below `sys_fd`, a /sys root the caller keeps open.
  explicit PowerSupplyReader(int sys_fd) : sys_fd_(sys_fd) {}

  void read(PowerStatus& out);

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
  void find_supplies();
  Battery read_battery(Supply& supply);

  int sys_fd_;
  std::vector<Supply> supplies_;
  sysfs::ListingWatch watch_{30};
  std::vector<std::string> listing_;  // the supplies seen now, kept for its room
};

}  // namespace halvix::sysinfo::linux_power
