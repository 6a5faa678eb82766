// The sensors of Linux: each temperature, fan and voltage input of the hwmon chips in
// /sys/class/hwmon, then the thermal zones of /sys/class/thermal that no hwmon chip lists.
#pragma once

#include <vector>

#include "sysinfo/linux/sysfs_values.hpp"
#include "sysinfo/sensors.hpp"

namespace halvix::sysinfo::linux_sensors {

class SensorReader {
 public:
  // Reads below `sys_fd`, a /sys root the caller keeps open.
  explicit SensorReader(int sys_fd) : sys_fd_(sys_fd) {}

  // Replaces `out` with each input's current value; an input that fails to read has none, and
  // the others are read all the same.
  void read(std::vector<Sensor>& out);

 private:
  struct Input {
    Sensor sensor;  // all but the value, found when listing
    sysfs::HeldValue file;
    double scale;  // the file's unit over the record's: millidegrees, millivolts
  };
  void find_inputs();
  void find_chip(const std::string& folder);
  void find_zone(const std::string& name);

  int sys_fd_;
  std::vector<Input> inputs_;
  std::vector<std::string> chips_;    // the hwmon names listed, which the zones may repeat
  sysfs::ListingWatch watch_{30};     // a minute of readings
  std::vector<std::string> listing_;  // the chips and zones seen now, kept for its room
};

}  // namespace halvix::sysinfo::linux_sensors
