// The sensors of Linux: each temperature, fan and voltage input of the hwmon chips in
// /sys/class/hwmon, then the thermal zones of /sys/class/thermal that no hwmon chip lists.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "sysinfo/linux/sysfs_values.hpp"
#include "sysinfo/sensors.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo::linux_sensors {

class SensorReader {
 public:
  using Clock = std::chrono::steady_clock::time_point (*)();
  // Reads below `sys_fd`, a /sys root the caller keeps open; `now` tells when it last found them.
  explicit SensorReader(int sys_fd, Clock now = &std::chrono::steady_clock::now)
      : sys_fd_(sys_fd), now_(now) {}

  // Replaces `out` with each input's current value; an input that fails to read has none, and
  // the others are read all the same. The metrics endpoint also gets, from the same values, the
  // hwmon inputs as it labels them and every thermal zone, those a chip lists too included.
  void read(std::vector<Sensor>& out, std::vector<HwmonInput>* hwmon = nullptr,
            std::vector<ThermalZone>* zones = nullptr);

 private:
  struct Input {
    Sensor sensor;  // all but the value, found when listing
    sysfs::HeldValue file;
    double scale;            // the file's unit over the record's: millidegrees, millivolts
    std::string chip_place;  // a hwmon input's endpoint labels; empty for a zone
    std::string stem;
  };
  struct Zone {
    std::string number;
    std::string type;
    std::optional<std::size_t> input;      // its place in inputs_, unless a chip lists it
    std::optional<sysfs::HeldValue> file;  // else read for the endpoint alone
  };
  bool inputs_due();
  void find_inputs();
  void list_folders(std::vector<std::string>& names) const;
  void find_chip(const std::string& folder);
  void find_zone(const std::string& name);

  int sys_fd_;
  Clock now_;
  std::vector<Input> inputs_;
  std::vector<Zone> zones_;
  std::vector<std::string> chips_;   // the hwmon names listed, which the zones may repeat
  std::vector<std::string> places_;  // the endpoint's chip labels given so far
  // Listing the folders costs more than reading every value, and chips seldom come or go: the
  // inputs are found again after kFindEvery readings (a minute of the window's) or kFindAfter
  // (the endpoint's scrapes come seldom), and sooner only when an input failed to read, as one
  // whose chip went away does, and the folders then list otherwise.
  static constexpr unsigned kFindEvery = 30;
  static constexpr std::chrono::seconds kFindAfter{60};
  std::chrono::steady_clock::time_point found_at_{};
  unsigned readings_ = kFindEvery;    // since the inputs were found
  bool missed_ = false;               // an input gave no value at the last reading
  std::vector<std::string> listing_;  // the chips and zones when the inputs were found
  std::vector<std::string> seen_;     // those listed after a miss, kept for its room
};

}  // namespace halvix::sysinfo::linux_sensors
