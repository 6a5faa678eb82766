// The cost of reading the sensors and the power supplies, held files and all, on a laptop's
// fixture folders and on this machine's /sys: the sampler pays it in every cycle, so it is
// weighed against the Dashboard's cycle in the same run.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "sensor_fixtures.hpp"
#include "sysinfo/linux/power_supply_reader.hpp"
#include "sysinfo/linux/sensor_reader.hpp"

namespace {

void read_all(benchmark::State& state, int sys_fd) {
  halvix::sysinfo::linux_sensors::SensorReader sensors(sys_fd);
  halvix::sysinfo::linux_power::PowerSupplyReader power(sys_fd);
  std::vector<halvix::sysinfo::Sensor> readings;
  halvix::sysinfo::PowerStatus status;
  for (auto _ : state) {
    sensors.read(readings);
    power.read(status);
    benchmark::DoNotOptimize(readings.data());
  }
  state.counters["sensors"] = static_cast<double>(readings.size());
  state.counters["batteries"] = static_cast<double>(status.batteries.size());
}

// The laptop of the readers' tests (its failing sensor left out: that one costs an open each
// time, as it does on a real machine): six inputs, a battery and an adapter.
void BM_SensorsAndPowerLaptop(benchmark::State& state) {
  halvix::testing::SysRoot root;
  halvix::testing::laptop_sensors(root.tree);
  root.tree.remove("sys/class/hwmon/hwmon5");
  halvix::testing::laptop_power(root.tree);
  read_all(state, root.fd());
}
BENCHMARK(BM_SensorsAndPowerLaptop)->Unit(benchmark::kMicrosecond);

void BM_SensorsAndPowerLive(benchmark::State& state) {
  const int sys_fd = ::open("/sys", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  read_all(state, sys_fd);
  ::close(sys_fd);
}
BENCHMARK(BM_SensorsAndPowerLive)->Unit(benchmark::kMicrosecond);

}  // namespace
