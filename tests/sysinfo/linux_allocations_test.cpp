// A steady machine's refreshes allocate nothing once the facility has seen it: every table,
// listing and name is kept from the last refresh and written over, from /proc to the emitted text.
// Its own program, since it counts every allocation through a replaced operator new.
// First: its pragma must come before the library's templates.
#include "../allocation_count.hpp"

#include <string>

#include <gtest/gtest.h>

#include "app/shown_view.hpp"
#include "fixture_tree.hpp"
#include "monitor/metrics_sampler.hpp"
#include "sysinfo/linux/linux_system.hpp"

namespace halvix::sysinfo {
namespace {

using halvix::testing::FixtureTree;

constexpr int kProcesses = 120;

// A desktop in small: four processors, a disk with partitions and a mapped volume, a wired card
// and loopback, and processes whose names are longer than a short string holds (cut comms named
// by their command lines), some kernel threads, some without an io file to read.
void write_machine(const FixtureTree& tree) {
  tree.write("proc/meminfo",
             "MemTotal: 16384000 kB\nMemFree: 1000000 kB\n"
             "MemAvailable: 8192000 kB\nBuffers: 100 kB\nCached: 2000 kB\n");
  tree.write("proc/loadavg", "0.50 0.40 0.30 2/400 9999\n");
  tree.write("proc/uptime", "12345.67 40000.00\n");
  tree.write("proc/self/stat",
             "77 (halvix) S 1 1 1 0 -1 4194560 10 0 0 0 5 5 0 0 20 0 1 0 100 1234567 300 "
             "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3\n");
  tree.nvme_disk_and_volume("vg-a-long-volume-name");
  tree.write("sys/class/net/lo/type", "772\n");
  tree.write("sys/class/net/enp0s31f6/type", "1\n");
  tree.link("sys/class/net/enp0s31f6/device", "../../../devices/pci0000:00/0000:00:1f.6");
  tree.write("sys/class/net/enp0s31f6/operstate", "up\n");
  tree.write("sys/class/net/enp0s31f6/speed", "1000\n");
  // Four processors with their frequencies, which the Resources view reads.
  tree.write("sys/devices/system/cpu/online", "0-3\n");
  for (int cpu = 0; cpu < 4; ++cpu)
    tree.write("sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/scaling_cur_freq",
               "2400000\n");
  // A laptop's sensors and battery, read at every refresh.
  tree.write("sys/class/hwmon/hwmon3/name", "k10temp\n");
  tree.write("sys/class/hwmon/hwmon3/temp1_label", "Tctl of the first package\n");
  tree.write("sys/class/hwmon/hwmon3/temp1_input", "48250\n");
  tree.write("sys/class/thermal/thermal_zone0/type", "acpitz-a-long-zone-type\n");
  tree.write("sys/class/thermal/thermal_zone0/temp", "41000\n");
  const std::string battery = "sys/class/power_supply/BAT0/";
  tree.write(battery + "type", "Battery\n");
  tree.write(battery + "status", "Discharging\n");
  tree.write(battery + "energy_now", "40000000\n");
  tree.write(battery + "energy_full", "50000000\n");
  tree.write(battery + "power_now", "8000000\n");
  tree.write("sys/class/power_supply/AC/type", "Mains\n");
  tree.write("sys/class/power_supply/AC/online", "0\n");
  for (int i = 0; i < kProcesses; ++i) {
    const std::uint32_t pid = 100 + static_cast<std::uint32_t>(i);
    const std::string dir = "proc/" + std::to_string(pid) + "/";
    tree.write(dir + "cmdline", std::string("/usr/lib/a-desktop-program-with-a-long-name") + '\0' +
                                    "--type=renderer" + '\0');
  }
}

// The machine after `step` steps: every counter has moved, no process or device came or went.
void write_step(const FixtureTree& tree, std::uint64_t step) {
  const std::string busy = std::to_string(100 + 40 * step), idle = std::to_string(1000 + 60 * step);
  std::string stat = "cpu  " + busy + " 0 0 " + idle + " 0 0 0 0 0 0\n";
  for (int cpu = 0; cpu < 4; ++cpu)
    stat += "cpu" + std::to_string(cpu) + " " + busy + " 0 0 " + idle + " 0 0 0 0 0 0\n";
  tree.write("proc/stat", stat + "btime 1700000000\nprocs_running 2\nprocs_blocked 0\n");
  const std::string s = std::to_string(step);
  tree.write("proc/net/dev",
             "Inter-|   Receive |  Transmit\n face |bytes packets|bytes\n"
             "    lo: 100" +
                 s + " 10 0 0 0 0 0 0 100" + s +
                 " 10 0 0 0 0 0 0\n"
                 "enp0s31f6: 5000" +
                 s + " 10 0 0 0 0 0 0 600" + s + " 10 0 0 0 0 0 0\n");
  tree.write("proc/diskstats", "259 0 nvme0n1 5 0 100" + s + " 3 7 0 200" + s + " 4 0 5" + s +
                                   " 9 0 0 0 0 0 0\n"
                                   "259 1 nvme0n1p1 5 0 100" +
                                   s + " 3 7 0 200" + s +
                                   " 4 0 5 9 0 0 0 0 0 0\n"
                                   "253 0 dm-0 5 0 10" +
                                   s + " 3 7 0 20" + s + " 4 0 5 9 0 0 0 0 0 0\n");
  for (int i = 0; i < kProcesses; ++i) {
    const std::uint32_t pid = 100 + static_cast<std::uint32_t>(i);
    const bool kernel = i % 10 == 0;
    const std::string comm = kernel ? "kworker/" + std::to_string(i) + ":1-events"
                                    : "a-desktop-progr";  // cut by the kernel at 15 bytes
    tree.process(pid, comm, 10 * step + static_cast<std::uint64_t>(i), step, 100 + pid, 10 + i,
                 kernel ? 0x00208040 : 0x400100,
                 i < 2 ? 1 : 100 + static_cast<std::uint32_t>(i / 2));
    if (i % 3 != 0) tree.io(pid, 4096 * step, 512 * step * static_cast<std::uint64_t>(i));
  }
}

// What getifaddrs() tells, written over the last reading's entries as the system's source does.
void write_addresses(std::vector<linux_devices::InterfaceAddress>& out) {
  out.resize(2);
  out[0].interface.assign("enp0s31f6");
  out[0].text.assign("192.168.1.20");
  out[1].interface.assign("enp0s31f6");
  out[1].ipv6 = true;
  out[1].text.assign("fe80::1234:5678:9abc:def0");
}

// Each reader of the facility, with what its cycle asks for.
struct Reader {
  const char* name;
  Request request;
};

Request view_request(const char* view) {
  app::ShownView window;
  window.command({{"view", view}, {"shown", true}});
  return window.request();
}

TEST(FacilityAllocations, SteadyRefreshesFromProcToTheTextAllocateNothing) {
  const Reader readers[] = {
      {"the Dashboard", view_request("dashboard")},
      {"the Resources view", view_request("resources")},
      {"the Processes view", view_request("processes")},
      {"halvix-sample printing",
       {.processor_speed = true, .process_io = true, .device_details = true, .gpu_figures = true}},
      {"the endpoint", {.since_boot = true, .gpus = false}},
  };
  for (const Reader& reader : readers) {
    FixtureTree tree;
    write_machine(tree);
    std::uint64_t step = 0;
    write_step(tree, step);
    monitor::SamplerDeps deps;
    deps.make_system = [&tree]() -> std::unique_ptr<System> {
      return std::make_unique<FirstRefreshed<LinuxSystem>>(
          tree.proc(), tree.sys(), CounterMemory{}, 4 * kProcesses,
          DeviceSources{.addresses = write_addresses, .nvidia_library = ""});
    };
    deps.sleep = [](std::chrono::nanoseconds) {};
    deps.request = [&reader] { return reader.request; };
    std::size_t bytes = 0;
    deps.emit = [&bytes](std::string_view, const std::string& json) {
      bytes = json.size();
      return true;
    };
    monitor::MetricsSampler sampler(std::move(deps));
    sampler.start();
    std::size_t counted = 0;
    for (int cycle = 0; cycle < 8; ++cycle) {
      write_step(tree, ++step);  // the fixture's own writes are not the facility's
      const std::size_t before = halvix::testing::allocations.load();
      sampler.run_cycle();
      // The first cycles grow the buffers to this machine's size.
      if (cycle >= 3) counted += halvix::testing::allocations.load() - before;
    }
    EXPECT_EQ(counted, 0u) << reader.name;
    EXPECT_GT(bytes, 40u * kProcesses) << reader.name << ": every process is in the text";
  }
}

}  // namespace
}  // namespace halvix::sysinfo
