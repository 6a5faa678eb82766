// Fixture machines' sensor and power_supply folders, laid out as the kernel lays them out: for
// the readers' tests and their benchmark.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "fixture_tree.hpp"

namespace halvix::testing {

// A hwmon chip below its device's folder, linked from class/hwmon as the kernel links it.
struct Chip {
  std::string number;         // "hwmon2"
  std::string device_folder;  // below sys/devices, where the chip lives
  std::string device;         // the chip's device link's target; empty for none
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;  // below the chip's folder
};

inline void write_chip(const FixtureTree& tree, const Chip& chip) {
  const std::string folder = "sys/devices/" + chip.device_folder + "/hwmon/" + chip.number + "/";
  tree.write(folder + "name", chip.name + "\n");
  if (!chip.device.empty()) tree.link(folder + "device", chip.device);
  for (const auto& [file, text] : chip.files) tree.write(folder + file, text + "\n");
  tree.link("sys/class/hwmon/" + chip.number,
            "../../devices/" + chip.device_folder + "/hwmon/" + chip.number);
}

inline void write_zone(const FixtureTree& tree, const std::string& zone, const std::string& type,
                       const std::string& temp,
                       const std::vector<std::pair<std::string, std::string>>& trips) {
  const std::string folder = "sys/devices/virtual/thermal/" + zone + "/";
  tree.write(folder + "type", type + "\n");
  tree.write(folder + "temp", temp + "\n");
  for (std::size_t i = 0; i < trips.size(); ++i) {
    tree.write(folder + "trip_point_" + std::to_string(i) + "_type", trips[i].first + "\n");
    tree.write(folder + "trip_point_" + std::to_string(i) + "_temp", trips[i].second + "\n");
  }
  tree.link("sys/class/thermal/" + zone, "../../devices/virtual/thermal/" + zone);
}

// A desktop: the processor's k10temp, an NVMe drive and an amdgpu card, whose chip is numbered
// past ten so that the order is the kernel's and not the text's.
inline void desktop(const FixtureTree& tree) {
  write_chip(tree, {"hwmon0",
                    "pci0000:00/0000:00:18.3",
                    "../../../0000:00:18.3",
                    "k10temp",
                    {{"temp1_input", "45125"},
                     {"temp1_label", "Tctl"},
                     {"temp3_input", "40250"},
                     {"temp3_label", "Tccd1"}}});
  write_chip(tree, {"hwmon2",
                    "pci0000:00/0000:00:01.2/0000:01:00.0/nvme/nvme0",
                    "../../nvme0",
                    "nvme",
                    {{"temp1_input", "38850"},
                     {"temp1_label", "Composite"},
                     {"temp1_max", "81850"},
                     {"temp1_crit", "84850"},
                     {"temp2_input", "41850"},
                     {"temp2_label", "Sensor 1"},
                     {"temp2_min", "-273150"}}});
  write_chip(tree, {"hwmon10",
                    "pci0000:00/0000:00:03.1/0000:03:00.0",
                    "../../../0000:03:00.0",
                    "amdgpu",
                    {{"in0_input", "1100"},
                     {"in0_label", "vddgfx"},
                     {"fan1_input", "1200"},
                     {"fan1_max", "3300"},
                     {"temp2_input", "61000"},
                     {"temp2_label", "junction"},
                     {"temp2_crit", "110000"},
                     {"temp1_input", "52000"},
                     {"temp1_label", "edge"},
                     {"temp1_crit", "100000"},
                     {"power1_average", "35000000"}}});
}

// A laptop: coretemp, the ACPI zone both as a zone and as its hwmon chip, a zone no chip lists,
// the firmware's fan with no label or limits, and a wireless card whose sensor does not answer
// while the card is down. /proc/self/mem read at address 0 fails with EIO, as such a sensor does.
inline void laptop_sensors(const FixtureTree& tree) {
  write_chip(tree, {"hwmon1",
                    "virtual/thermal/thermal_zone0",
                    "",
                    "acpitz",
                    {{"temp1_input", "27800"}, {"temp1_crit", "119000"}}});
  write_chip(tree, {"hwmon3",
                    "platform/coretemp.0",
                    "../../../coretemp.0",
                    "coretemp",
                    {{"temp1_input", "52000"},
                     {"temp1_label", "Package id 0"},
                     {"temp1_max", "100000"},
                     {"temp1_crit", "100000"},
                     {"temp2_input", "49000"},
                     {"temp2_label", "Core 0"},
                     {"temp2_max", "100000"},
                     {"temp2_crit", "100000"}}});
  write_chip(tree, {"hwmon4",
                    "platform/thinkpad_hwmon",
                    "../../../thinkpad_hwmon",
                    "thinkpad",
                    {{"fan1_input", "2900"}}});
  write_chip(tree, {"hwmon5", "pci0000:00/0000:00:14.3", "../../../0000:00:14.3", "iwlwifi_1", {}});
  tree.link("sys/devices/pci0000:00/0000:00:14.3/hwmon/hwmon5/temp1_input", "/proc/self/mem");
  write_zone(tree, "thermal_zone0", "acpitz", "27800", {{"critical", "119000"}});
  write_zone(tree, "thermal_zone1", "x86_pkg_temp", "53000", {{"passive", "0"}});
  write_zone(tree, "thermal_zone2", "TSKN", "36000", {{"hot", "70000"}, {"critical", "90000"}});
}

inline void write_supply(const FixtureTree& tree, const std::string& name,
                         const std::vector<std::pair<std::string, std::string>>& files) {
  const std::string folder = "sys/devices/LNXSYSTM:00/PNP0C0A:00/power_supply/" + name + "/";
  for (const auto& [file, text] : files) tree.write(folder + file, text + "\n");
  tree.link("sys/class/power_supply/" + name,
            "../../devices/LNXSYSTM:00/PNP0C0A:00/power_supply/" + name);
}

// The laptop's battery in energy units, discharging: 38 Wh left at 9.5 W.
inline const std::vector<std::pair<std::string, std::string>> kLaptopBattery{
    {"type", "Battery"},        {"status", "Discharging"},   {"capacity", "76"},
    {"energy_now", "38000000"}, {"energy_full", "50000000"}, {"energy_full_design", "57000000"},
    {"power_now", "9500000"},   {"voltage_now", "11800000"}, {"cycle_count", "112"}};

// A battery in charge units, charging: 2 Ah to go at 1 A, no capacity file, cycles unknown.
inline const std::vector<std::pair<std::string, std::string>> kChargeBattery{
    {"type", "Battery"},
    {"status", "Charging"},
    {"charge_now", "2000000"},
    {"charge_full", "4000000"},
    {"charge_full_design", "4400000"},
    {"current_now", "1000000"},
    {"voltage_now", "12000000"},
    {"cycle_count", "0"}};

// The laptop's battery and adapter, unplugged.
inline void laptop_power(const FixtureTree& tree) {
  write_supply(tree, "AC", {{"type", "Mains"}, {"online", "0"}});
  write_supply(tree, "BAT0", kLaptopBattery);
}

// Another laptop's battery, in charge units, and its adapter, plugged in.
inline void charging_laptop_power(const FixtureTree& tree) {
  write_supply(tree, "AC", {{"type", "Mains"}, {"online", "1"}});
  write_supply(tree, "BAT0", kChargeBattery);
}

// The tree's /sys held open, as the facility holds its root.
class SysRoot {
 public:
  SysRoot() : fd_(::open(tree.sys().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~SysRoot() { ::close(fd_); }
  SysRoot(const SysRoot&) = delete;
  SysRoot& operator=(const SysRoot&) = delete;
  int fd() const { return fd_; }
  FixtureTree tree;

 private:
  int fd_;
};

}  // namespace halvix::testing
