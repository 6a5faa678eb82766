// The sensors and power supplies of fixture machines laid out as real ones lay out /sys: what is
// listed, in which order and unit, what a failing input gives, and what each battery shows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "sensor_fixtures.hpp"
#include "sysinfo/linux/linux_system.hpp"
#include "sysinfo/linux/power_supply_reader.hpp"
#include "sysinfo/linux/sensor_reader.hpp"

namespace halvix::sysinfo {

void PrintTo(const Sensor& s, std::ostream* os) {
  const auto opt = [](const std::optional<double>& v) {
    return v ? std::to_string(*v) : std::string("none");
  };
  *os << s.chip << "/" << s.device << "/" << s.label << " kind " << static_cast<int>(s.kind)
      << " value " << opt(s.value) << " high " << opt(s.high) << " crit " << opt(s.critical);
}

namespace {

using namespace halvix::testing;
constexpr auto T = SensorKind::temperature;
constexpr auto F = SensorKind::fan;
constexpr auto V = SensorKind::voltage;
constexpr std::optional<double> none;

TEST(Sensors, DesktopChipsInTheKernelsOrderAndUnits) {
  SysRoot root;
  desktop(root.tree);
  std::vector<Sensor> got;
  linux_sensors::SensorReader(root.fd()).read(got);
  const std::vector<Sensor> want{
      {"k10temp", "0000:00:18.3", "Tctl", T, 45.125, none, none},
      {"k10temp", "0000:00:18.3", "Tccd1", T, 40.25, none, none},
      {"nvme", "nvme0", "Composite", T, 38.85, 81.85, 84.85},
      {"nvme", "nvme0", "Sensor 1", T, 41.85, none, none},
      {"amdgpu", "0000:03:00.0", "edge", T, 52.0, none, 100.0},
      {"amdgpu", "0000:03:00.0", "junction", T, 61.0, none, 110.0},
      {"amdgpu", "0000:03:00.0", "fan1", F, 1200.0, 3300.0, none},
      {"amdgpu", "0000:03:00.0", "vddgfx", V, 1.1, none, none},
  };
  EXPECT_EQ(got, want);
}

TEST(Sensors, LaptopListsEachZoneOnceAndKeepsReadingPastAFailingInput) {
  SysRoot root;
  laptop_sensors(root.tree);
  linux_sensors::SensorReader reader(root.fd());
  const std::vector<Sensor> want{
      {"acpitz", "", "temp1", T, 27.8, none, 119.0},
      {"coretemp", "coretemp.0", "Package id 0", T, 52.0, 100.0, 100.0},
      {"coretemp", "coretemp.0", "Core 0", T, 49.0, 100.0, 100.0},
      {"thinkpad", "thinkpad_hwmon", "fan1", F, 2900.0, none, none},
      {"iwlwifi_1", "0000:00:14.3", "temp1", T, none, none, none},
      {"x86_pkg_temp", "", "thermal_zone1", T, 53.0, none, none},
      {"TSKN", "", "thermal_zone2", T, 36.0, 70.0, 90.0},
  };
  std::vector<Sensor> got;
  for (int reading = 0; reading < 2; ++reading) {  // the second through the held files
    reader.read(got);
    EXPECT_EQ(got, want) << "reading " << reading;
  }
}

TEST(Sensors, HeldInputsShowNewValuesAndANewChipIsFound) {
  SysRoot root;
  laptop_sensors(root.tree);
  linux_sensors::SensorReader reader(root.fd());
  std::vector<Sensor> got;
  reader.read(got);
  root.tree.write("sys/devices/platform/coretemp.0/hwmon/hwmon3/temp1_input", "71500\n");
  reader.read(got);
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[1].value, 71.5);
  // The wireless card's sensor answers again once the card is up.
  root.tree.remove("sys/devices/pci0000:00/0000:00:14.3/hwmon/hwmon5/temp1_input");
  root.tree.write("sys/devices/pci0000:00/0000:00:14.3/hwmon/hwmon5/temp1_input", "44000\n");
  reader.read(got);
  EXPECT_EQ(got[4].value, 44.0);

  write_chip(root.tree, {"hwmon6",
                         "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0",
                         "../../nvme0",
                         "nvme",
                         {{"temp1_input", "35850"}}});
  // The folders are not listed at each reading: a new chip is found within a minute of them.
  reader.read(got);
  EXPECT_EQ(got.size(), 7u);
  for (int more = 0; more < 30 && got.size() == 7u; ++more) reader.read(got);
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[5], (Sensor{"nvme", "nvme0", "temp1", T, 35.85, none, none}));
  // A chip that goes is dropped as soon: its files, held open, fail once the kernel removes
  // them, which lists the folders at once (below), and a fixture's files do not.
  root.tree.remove("sys/class/hwmon/hwmon6");
  for (int more = 0; more < 30 && got.size() == 8u; ++more) reader.read(got);
  EXPECT_EQ(got.size(), 7u);
}

// Read seldom (the endpoint's scrapes), the readers find a new chip or supply once a minute has
// passed, however few readings it held.
TEST(Sensors, ReadSeldomANewDeviceIsFoundAfterAMinute) {
  static std::chrono::steady_clock::time_point now{};
  const auto clock = [] { return now; };
  SysRoot root;
  laptop_sensors(root.tree);
  // Every input answers: nothing but the clock lists the folders again.
  root.tree.remove("sys/devices/pci0000:00/0000:00:14.3/hwmon/hwmon5/temp1_input");
  root.tree.write("sys/devices/pci0000:00/0000:00:14.3/hwmon/hwmon5/temp1_input", "44000\n");
  write_supply(root.tree, "AC", {{"type", "Mains"}, {"online", "1"}});
  linux_sensors::SensorReader sensors(root.fd(), clock);
  linux_power::PowerSupplyReader power(root.fd(), clock);
  std::vector<Sensor> got;
  PowerStatus status;
  sensors.read(got);
  power.read(status);
  write_chip(root.tree, {"hwmon6", "platform/it87.2608", "../../../it87.2608", "it8728", {}});
  root.tree.write("sys/devices/platform/it87.2608/hwmon/hwmon6/fan1_input", "1500\n");
  write_supply(root.tree, "BAT0", kLaptopBattery);
  for (const int seconds : {59, 1}) {
    now += std::chrono::seconds(seconds);
    sensors.read(got);
    power.read(status);
    const bool found = seconds == 1;
    EXPECT_EQ(got.size(), found ? 8u : 7u) << seconds;
    EXPECT_EQ(status.batteries.size(), found ? 1u : 0u) << seconds;
  }
}

// An input that keeps failing (a card that is down) has the folders listed at each reading, and
// no more: the inputs are not found afresh while the folders list the same, and a limit set
// meanwhile shows once they are, within a minute.
TEST(Sensors, AFailingInputListsTheFoldersButFindsNothingAfresh) {
  SysRoot root;
  laptop_sensors(root.tree);
  linux_sensors::SensorReader reader(root.fd());
  std::vector<Sensor> got;
  reader.read(got);
  root.tree.write("sys/devices/platform/coretemp.0/hwmon/hwmon3/temp2_max", "90000\n");
  reader.read(got);
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[4].value, none);
  EXPECT_EQ(got[2].high, 100.0);
  for (int more = 0; more < 30 && got[2].high == 100.0; ++more) reader.read(got);
  EXPECT_EQ(got[2].high, 90.0);
  // While an input fails, the folders are listed: a chip that comes is found at the next reading.
  write_chip(root.tree, {"hwmon6", "platform/it87.2608", "../../../it87.2608", "it8728", {}});
  root.tree.write("sys/devices/platform/it87.2608/hwmon/hwmon6/fan1_input", "1500\n");
  reader.read(got);
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[5], (Sensor{"it8728", "it87.2608", "fan1", F, 1500.0, none, none}));
}

// What the endpoint gets from the same reading: each hwmon input labelled by its chip's place and
// its file, a failing input without a value, and every thermal zone, the one the acpitz chip
// also lists included; the zone the record lists on its own is the record's value.
TEST(Sensors, TheEndpointsLabelsAndEveryZoneFromTheSameReading) {
  SysRoot root;
  desktop(root.tree);
  laptop_sensors(root.tree);
  linux_sensors::SensorReader reader(root.fd());
  std::vector<Sensor> got;
  std::vector<HwmonInput> hwmon;
  std::vector<ThermalZone> zones;
  reader.read(got, &hwmon, &zones);
  std::vector<std::string> labels;
  for (const HwmonInput& h : hwmon)
    labels.push_back(h.chip + " " + h.sensor + " " +
                     (h.reading.value ? std::to_string(*h.reading.value) : "none"));
  const std::vector<std::string> want{
      "pci0000:00_0000:00:18_3 temp1 45.125000",  // k10temp
      "pci0000:00_0000:00:18_3 temp3 40.250000",
      "acpitz temp1 27.800000",  // no device behind it: its name
      "nvme temp1 38.850000",    // a device link that leads nowhere: likewise
      "nvme temp2 41.850000",
      "platform_coretemp_0 temp1 52.000000",
      "platform_coretemp_0 temp2 49.000000",
      "platform_thinkpad_hwmon fan1 2900.000000",
      "pci0000:00_0000:00:14_3 temp1 none",  // the wireless card's sensor that does not answer
      "0000:00:03_1_0000:03:00_0 temp1 52.000000",
      "0000:00:03_1_0000:03:00_0 temp2 61.000000",
      "0000:00:03_1_0000:03:00_0 fan1 1200.000000",
      "0000:00:03_1_0000:03:00_0 in0 1.100000",
  };
  EXPECT_EQ(labels, want);
  ASSERT_EQ(hwmon.size(), want.size());
  EXPECT_EQ(hwmon[0].reading.label, "Tctl");
  EXPECT_EQ(hwmon[0].reading.chip, "k10temp");
  const auto zone_text = [](const ThermalZone& z) {
    return z.zone + " " + z.type + " " + (z.celsius ? std::to_string(*z.celsius) : "none");
  };
  std::vector<std::string> zone_texts;
  for (const ThermalZone& z : zones) zone_texts.push_back(zone_text(z));
  EXPECT_EQ(zone_texts, (std::vector<std::string>{"0 acpitz 27.800000", "1 x86_pkg_temp 53.000000",
                                                  "2 TSKN 36.000000"}));
  // The record is as it was without the endpoint's lists.
  std::vector<Sensor> alone;
  linux_sensors::SensorReader(root.fd()).read(alone);
  EXPECT_EQ(got, alone);
  // A zone the record lists on its own and one only the endpoint reads both follow the machine.
  root.tree.write("sys/devices/virtual/thermal/thermal_zone0/temp", "31000\n");
  root.tree.write("sys/devices/virtual/thermal/thermal_zone2/temp", "40000\n");
  reader.read(got, &hwmon, &zones);
  EXPECT_EQ(zones[0].celsius, 31.0);
  EXPECT_EQ(zones[2].celsius, 40.0);

  // A second chip of the same place and name is told apart by its folder, never a series twice.
  write_chip(root.tree,
             {"hwmon7", "virtual/thermal/thermal_zone3", "", "acpitz", {{"temp1_input", "30000"}}});
  reader.read(got, &hwmon, &zones);
  std::vector<std::string> acpitz;
  for (const HwmonInput& h : hwmon)
    if (h.reading.chip == "acpitz") acpitz.push_back(h.chip);
  EXPECT_EQ(acpitz, (std::vector<std::string>{"acpitz", "acpitz_hwmon7"}));
}

// The endpoint's figures of each supply, as the kernel reports them: energy or charge, whichever
// the battery counts in; the adapter's online.
TEST(PowerSupply, TheEndpointsFiguresFromTheSameReading) {
  SysRoot root;
  laptop_power(root.tree);
  write_supply(root.tree, "BAT1",
               {{"type", "Battery"},
                {"status", "Charging"},
                {"charge_now", "2000000"},
                {"current_now", "1000000"}});
  PowerStatus status;
  std::vector<PowerSupplyFigures> figures;
  linux_power::PowerSupplyReader(root.fd()).read(status, &figures);
  ASSERT_EQ(figures.size(), 3u);
  EXPECT_EQ(figures[0].name, "AC");
  EXPECT_EQ(figures[0].online, 0);
  EXPECT_EQ(figures[0].capacity, none);
  EXPECT_EQ(figures[1].name, "BAT0");
  EXPECT_EQ(figures[1].online, std::nullopt);
  EXPECT_EQ(figures[1].capacity, 76.0);
  EXPECT_EQ(figures[1].energy_watthours, 38.0);
  EXPECT_EQ(figures[1].charge_amperehours, none);
  EXPECT_EQ(figures[1].power_watts, 9.5);
  EXPECT_EQ(figures[2].charge_amperehours, 2.0);
  EXPECT_EQ(figures[2].energy_watthours, none);
  // The record's batteries are the same as without them.
  ASSERT_EQ(status.batteries.size(), 2u);
  EXPECT_EQ(status.batteries[0].time_to_empty, 14400u);
  EXPECT_EQ(status.batteries[1].time_to_full, std::nullopt);
  EXPECT_EQ(status.batteries[1].state, BatteryState::charging);
}

// The readers hold each value file open between readings, which is what keeps them cheap; an
// input that fails to read holds nothing, and leaves no file open behind it.
TEST(Sensors, ValueFilesStayOpenBetweenReadings) {
  const auto open_files = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator{});
  };
  SysRoot root;
  laptop_sensors(root.tree);
  laptop_power(root.tree);
  linux_sensors::SensorReader sensors(root.fd());
  linux_power::PowerSupplyReader power(root.fd());
  std::vector<Sensor> readings;
  PowerStatus status;
  const auto before = open_files();
  sensors.read(readings);
  power.read(status);
  const auto held = open_files() - before;
  // Six inputs that read (the seventh fails), the adapter's online and the battery's nine files
  // less its type.
  EXPECT_EQ(held, 6 + 1 + 8);
  for (int reading = 0; reading < 3; ++reading) {
    sensors.read(readings);
    power.read(status);
  }
  EXPECT_EQ(open_files() - before, held);
}

// The facility reads both with every whole refresh, and a refresh of the process list alone
// keeps what they read.
TEST(Sensors, FacilityReadsThemWithEachWholeRefresh) {
  FixtureTree tree;
  tree.write("proc/stat", "cpu  1 0 1 1 0 0 0 0 0 0\ncpu0 1 0 1 1 0 0 0 0 0 0\n");
  tree.write("proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 500 kB\n");
  laptop_sensors(tree);
  laptop_power(tree);
  FirstRefreshed<LinuxSystem> system(tree.proc(), tree.sys());
  ASSERT_EQ(system.readings().sensors.size(), 7u);
  EXPECT_EQ(system.readings().sensors[1].value, 52.0);
  ASSERT_EQ(system.readings().power.batteries.size(), 1u);
  EXPECT_EQ(system.readings().power.batteries[0].time_to_empty, 14400u);
  EXPECT_EQ(system.readings().power.mains_power, false);
  tree.write("sys/devices/platform/coretemp.0/hwmon/hwmon3/temp1_input", "60000\n");
  system.refresh({.processes_alone = true});
  EXPECT_EQ(system.readings().sensors[1].value, 52.0);
  system.refresh({});
  EXPECT_EQ(system.readings().sensors[1].value, 60.0);
}

TEST(Sensors, MachineWithoutSensorFoldersListsNone) {
  SysRoot root;
  std::vector<Sensor> got{Sensor{}};
  linux_sensors::SensorReader(root.fd()).read(got);
  EXPECT_TRUE(got.empty());
}

// Batteries as their drivers lay them out: the files of one power_supply folder each.
struct BatteryCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;
  Battery want;
};

TEST(PowerSupply, BatteriesInEnergyAndChargeUnits) {
  const std::vector<BatteryCase> cases{
      {"energy units, discharging: 38 Wh at 9.5 W",
       kLaptopBattery,
       {"BAT0", 76.0, BatteryState::discharging, 9.5, 14400, std::nullopt, 50.0 / 57.0 * 100.0,
        112}},
      {"charge units, charging: 2 Ah to go at 1 A, no capacity file, cycles unknown",
       kChargeBattery,
       {"BAT0", 50.0, BatteryState::charging, 12.0, std::nullopt, 7200, 4.0 / 4.4 * 100.0,
        std::nullopt}},
      {"energy units with only current and voltage, the current negative while discharging",
       {{"type", "Battery"},
        {"status", "Discharging"},
        {"energy_now", "24000000"},
        {"energy_full", "48000000"},
        {"current_now", "-1000000"},
        {"voltage_now", "12000000"}},
       {"BAT0", 50.0, BatteryState::discharging, 12.0, 7200, std::nullopt, std::nullopt,
        std::nullopt}},
      {"no rate at all: no power, no time",
       {{"type", "Battery"},
        {"status", "Discharging"},
        {"capacity", "40"},
        {"energy_now", "20000000"},
        {"energy_full", "50000000"}},
       {"BAT0", 40.0, BatteryState::discharging, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt}},
      {"a rate of zero, full: power 0 W, no time",
       {{"type", "Battery"},
        {"status", "Full"},
        {"capacity", "100"},
        {"energy_now", "50000000"},
        {"energy_full", "50000000"},
        {"power_now", "0"}},
       {"BAT0", 100.0, BatteryState::full, 0.0, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt}},
      {"the driver's own estimate wins over the rate's",
       {{"type", "Battery"},
        {"status", "Discharging"},
        {"energy_now", "38000000"},
        {"energy_full", "50000000"},
        {"power_now", "9500000"},
        {"time_to_empty_now", "13000"}},
       {"BAT0", 76.0, BatteryState::discharging, 9.5, 13000, std::nullopt, std::nullopt,
        std::nullopt}},
      {"not charging, with the capacity file alone",
       {{"type", "Battery"}, {"status", "Not charging"}, {"capacity", "80"}},
       {"BAT0", 80.0, BatteryState::not_charging, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    SysRoot root;
    write_supply(root.tree, "BAT0", c.files);
    PowerStatus got;
    linux_power::PowerSupplyReader(root.fd()).read(got);
    ASSERT_EQ(got.batteries.size(), 1u) << c.what;
    const Battery& b = got.batteries[0];
    EXPECT_EQ(b.name, c.want.name) << c.what;
    EXPECT_EQ(b.charge, c.want.charge) << c.what;
    EXPECT_EQ(b.state, c.want.state) << c.what;
    EXPECT_EQ(b.power, c.want.power) << c.what;
    EXPECT_EQ(b.time_to_empty, c.want.time_to_empty) << c.what;
    EXPECT_EQ(b.time_to_full, c.want.time_to_full) << c.what;
    ASSERT_EQ(b.health.has_value(), c.want.health.has_value()) << c.what;
    if (b.health) {
      EXPECT_DOUBLE_EQ(*b.health, *c.want.health) << c.what;
    }
    EXPECT_EQ(b.cycle_count, c.want.cycle_count) << c.what;
    EXPECT_EQ(got.mains_power, std::nullopt) << c.what;
  }
}

TEST(PowerSupply, MainsAndWhichSuppliesCount) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> supplies;
    std::optional<bool> mains;
    std::size_t batteries;
  };
  const std::vector<Case> cases{
      {"a desktop without supplies", {}, std::nullopt, 0},
      {"a laptop on battery",
       {{"AC", {{"type", "Mains"}, {"online", "0"}}},
        {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}}},
       false,
       1},
      {"two adapters, one plugged in",
       {{"AC0", {{"type", "Mains"}, {"online", "0"}}},
        {"AC1", {{"type", "Mains"}, {"online", "1"}}}},
       true,
       0},
      {"an empty battery slot",
       {{"BAT1", {{"type", "Battery"}, {"present", "0"}, {"status", "Unknown"}}}},
       std::nullopt,
       0},
      {"a mouse's battery and a USB port's supply are not the machine's",
       {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "60"}}},
        {"ucsi-source-psy-USBC000:001", {{"type", "USB"}, {"online", "1"}}}},
       std::nullopt,
       0},
  };
  for (const auto& c : cases) {
    SysRoot root;
    for (const auto& [name, files] : c.supplies) write_supply(root.tree, name, files);
    PowerStatus got;
    linux_power::PowerSupplyReader(root.fd()).read(got);
    EXPECT_EQ(got.mains_power, c.mains) << c.what;
    EXPECT_EQ(got.batteries.size(), c.batteries) << c.what;
  }
}

TEST(PowerSupply, AdapterPluggedInAndBatteryAddedAreSeen) {
  SysRoot root;
  write_supply(root.tree, "AC", {{"type", "Mains"}, {"online", "0"}});
  linux_power::PowerSupplyReader reader(root.fd());
  PowerStatus got;
  reader.read(got);
  EXPECT_EQ(got.mains_power, false);
  root.tree.write("sys/devices/LNXSYSTM:00/PNP0C0A:00/power_supply/AC/online", "1\n");
  write_supply(root.tree, "BAT1",
               {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "12"}});
  reader.read(got);
  EXPECT_EQ(got.mains_power, true);
  // The folder is not listed at each reading: a new supply is found within a minute of them.
  EXPECT_TRUE(got.batteries.empty());
  for (int more = 0; more < 30 && got.batteries.empty(); ++more) reader.read(got);
  ASSERT_EQ(got.batteries.size(), 1u);
  EXPECT_EQ(got.batteries[0].name, "BAT1");
  EXPECT_EQ(got.batteries[0].charge, 12.0);
}

}  // namespace
}  // namespace halvix::sysinfo
