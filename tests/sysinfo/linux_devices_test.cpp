// Every disk, interface and graphics processor of a fixture machine: what is listed, what each
// shows, and what the totals count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_tree.hpp"
#include "sysinfo/linux/gpu_reader.hpp"
#include "sysinfo/linux/linux_system.hpp"

namespace halvix::sysinfo {
namespace {

using halvix::testing::FixtureTree;

constexpr Request kDevices{.processes = ProcessDemand::none, .device_details = true};
constexpr Request kCountersOnly{.processes = ProcessDemand::none};

std::string net_row(const std::string& name, std::uint64_t rx, std::uint64_t tx) {
  return name + ": " + std::to_string(rx) + " 10 0 0 0 0 0 0 " + std::to_string(tx) +
         " 10 0 0 0 0 0 0\n";
}

// A diskstats row with sectors read and written and milliseconds busy.
std::string disk_row(int minor, const std::string& name, std::uint64_t read, std::uint64_t written,
                     std::uint64_t busy_ms) {
  return "259 " + std::to_string(minor) + " " + name + " 5 0 " + std::to_string(read) + " 3 7 0 " +
         std::to_string(written) + " 4 0 " + std::to_string(busy_ms) + " 9 0 0 0 0 0 0\n";
}

// A laptop-like machine: an NVMe disk with two partitions and an LVM volume on the second, two
// loop devices (one in use), a wired card under a bridge with a container's veth, a wireless
// card, a VPN tunnel, loopback, an amdgpu card and one whose driver tells nothing.
struct Devices : ::testing::Test {
  FixtureTree tree;
  std::vector<InterfaceAddress> addresses{
      {"wlan0", false, "192.168.1.20"}, {"wlan0", true, "fe80::1"}, {"wlan0", false, "10.0.0.9"},
      {"br0", false, "172.17.0.1"},     {"lo", false, "127.0.0.1"},
  };

  void SetUp() override {
    tree.write("proc/stat", "cpu  1 0 1 1 0 0 0 0 0 0\ncpu0 1 0 1 1 0 0 0 0 0 0\n");
    tree.write("proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 500 kB\n");
    tree.nvme_disk_and_volume("vg-root");
    for (const std::string loop : {"loop0", "loop1"}) {
      tree.write("sys/devices/virtual/block/" + loop + "/size", "0\n");
      tree.link("sys/block/" + loop, "../devices/virtual/block/" + loop);
    }
    // Interfaces: type, a device link for the cards, and what tells the kinds apart.
    tree.write("sys/class/net/lo/type", "772\n");
    for (const std::string card : {"eth0", "wlan0"}) {
      tree.write("sys/class/net/" + card + "/type", "1\n");
      tree.link("sys/class/net/" + card + "/device", "../../../devices/pci0000:00/0000:00:1f.6");
    }
    tree.write("sys/class/net/wlan0/uevent", "DEVTYPE=wlan\nINTERFACE=wlan0\nIFINDEX=3\n");
    tree.write("sys/class/net/wlan0/wireless/.keep", "");
    tree.write("sys/class/net/wlan0/operstate", "up\n");
    tree.write("sys/class/net/eth0/operstate", "down\n");
    tree.write("sys/class/net/eth0/speed", "-1\n");
    tree.write("sys/class/net/br0/type", "1\n");
    tree.write("sys/class/net/br0/uevent", "DEVTYPE=bridge\nINTERFACE=br0\n");
    tree.write("sys/class/net/br0/operstate", "up\n");
    tree.write("sys/class/net/br0/speed", "10000\n");
    tree.write("sys/class/net/veth1a2b/type", "1\n");
    tree.write("sys/class/net/veth1a2b/operstate", "up\n");
    tree.write("sys/class/net/tun0/type", "65534\n");
    tree.write("sys/class/net/tun0/tun_flags", "0x1001\n");
    tree.write("sys/class/net/tun0/operstate", "unknown\n");
    tree.write("sys/class/net/dummy0/type", "1\n");  // down and never used: not listed
    tree.write("sys/class/net/dummy0/operstate", "down\n");
    // Graphics: an amdgpu card with its connector beside it, an i915 card that tells no load.
    tree.write("sys/class/drm/card0/device/uevent", "DRIVER=amdgpu\nPCI_ID=1002:73BF\n");
    tree.write("sys/class/drm/card0/device/product_name", "Radeon RX 6800\n");
    tree.write("sys/class/drm/card0/device/gpu_busy_percent", "42\n");
    tree.write("sys/class/drm/card0/device/mem_info_vram_used", "1073741824\n");
    tree.write("sys/class/drm/card0/device/mem_info_vram_total", "17163091968\n");
    tree.write("sys/class/drm/card0-DP-1/status", "connected\n");
    tree.write("sys/class/drm/card1/device/uevent", "DRIVER=i915\n");
    tree.write("sys/class/drm/renderD128/dev", "226:128\n");
    write_counters(0);
  }

  // Every counter at its value after `step` steps: each device moves its own amount per step.
  void write_counters(std::uint64_t step) {
    tree.write("proc/net/dev",
               "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n" +
                   net_row("lo", 100 + 9000 * step, 100 + 9000 * step) +
                   net_row("eth0", 5000 + 1000 * step, 6000 + 100 * step) +
                   net_row("br0", 2000 + 700 * step, 3000 + 70 * step) +
                   net_row("veth1a2b", 1000 + 700 * step, 1000 + 70 * step) +
                   net_row("wlan0", 8000 + 300 * step, 4000 + 30 * step) +
                   net_row("tun0", 100 + 250 * step, 100 + 25 * step) + net_row("dummy0", 0, 0));
    tree.write("proc/diskstats",
               disk_row(0, "nvme0n1", 1000 + 8 * step, 2000 + 16 * step, 50 + 500 * step) +
                   disk_row(1, "nvme0n1p1", 500 + 2 * step, 10, 0) +
                   disk_row(2, "nvme0n1p2", 500 + 6 * step, 1990 + 16 * step, 0) +
                   disk_row(0, "dm-0", 400 + 6 * step, 1900 + 16 * step, 9) +
                   disk_row(0, "loop0", 0, 0, 0) + disk_row(1, "loop1", 30 + 4 * step, 0, step));
  }

  FirstRefreshed<LinuxSystem> make() {
    return FirstRefreshed<LinuxSystem>(
        tree.proc(), tree.sys(), CounterMemory{}, 0,
        DeviceSources{.addresses = [this](auto& out) { out = addresses; }, .nvidia_library = ""});
  }
};

std::vector<std::string> names_of(const auto& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

TEST_F(Devices, WholeDisksWithTheirStepsModelAndCapacity) {
  auto s = make();
  write_counters(1);
  s.refresh(kDevices);
  const auto& disks = s.readings().disks;
  // Partitions never; the volume by its own name; the idle loop device not at all.
  ASSERT_EQ(names_of(disks), (std::vector<std::string>{"nvme0n1", "vg-root", "loop1"}));
  EXPECT_EQ(disks[0].model, "Samsung SSD 980 1TB");
  EXPECT_EQ(disks[0].read_bytes, 8u * 512);
  EXPECT_EQ(disks[0].written_bytes, 16u * 512);
  EXPECT_EQ(disks[0].busy_ms, 500u);
  EXPECT_EQ(disks[0].capacity, 1953525168ull * 512);
  EXPECT_EQ(disks[1].model, "");
  EXPECT_EQ(disks[1].capacity, 409600ull * 512);
  EXPECT_EQ(disks[2].read_bytes, 4u * 512);
  // The totals: the NVMe disk alone, not its partitions, its volume or a loop file.
  EXPECT_EQ(s.io_totals().disk_read, 8u * 512);
  EXPECT_EQ(s.io_totals().disk_write, 16u * 512);

  // A loop device that stops is listed no more; details keep their reading between asks.
  tree.write("proc/diskstats",
             disk_row(0, "nvme0n1", 1008, 2016, 550) + disk_row(1, "loop1", 34, 0, 1));
  s.refresh(kCountersOnly);
  ASSERT_EQ(names_of(disks), (std::vector<std::string>{"nvme0n1"}));
  EXPECT_EQ(disks[0].read_bytes, 0u);
  EXPECT_EQ(disks[0].capacity, 1953525168ull * 512);
}

TEST_F(Devices, InterfacesWithTheirKindsAddressesAndLinks) {
  auto s = make();
  write_counters(1);
  s.refresh(kDevices);
  const auto& interfaces = s.readings().interfaces;
  // Loopback never; the unused dummy neither; eth0 is down but has carried traffic.
  ASSERT_EQ(names_of(interfaces),
            (std::vector<std::string>{"eth0", "br0", "veth1a2b", "wlan0", "tun0"}));
  const struct {
    NetworkKind kind;
    std::uint64_t received, sent;
    std::string ipv4, ipv6;
    std::optional<std::uint64_t> speed;
  } expected[] = {
      {NetworkKind::wired, 1000, 100, "", "", std::nullopt},
      {NetworkKind::virtual_, 700, 70, "172.17.0.1", "", 10'000'000'000},
      {NetworkKind::virtual_, 700, 70, "", "", std::nullopt},
      {NetworkKind::wireless, 300, 30, "192.168.1.20", "fe80::1", std::nullopt},
      {NetworkKind::tunnel, 250, 25, "", "", std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const NetworkInterface& got = interfaces[i];
    EXPECT_EQ(got.kind, expected[i].kind) << got.name;
    EXPECT_EQ(got.received_bytes, expected[i].received) << got.name;
    EXPECT_EQ(got.sent_bytes, expected[i].sent) << got.name;
    EXPECT_EQ(got.ipv4, expected[i].ipv4) << got.name;
    EXPECT_EQ(got.ipv6, expected[i].ipv6) << got.name;
    EXPECT_EQ(got.link_speed, expected[i].speed) << got.name;
  }
  // The bridge, the veth and the tunnel pass on what the cards carried: counted once.
  EXPECT_EQ(s.io_totals().net_rx, 1000u + 300u);
  EXPECT_EQ(s.io_totals().net_tx, 100u + 30u);
}

// Names are bytes to the kernel: two that are not UTF-8 and differ stay two devices, each byte
// kept as \xNN (a repair would make both "\ufffd\ufffd": one sidebar entry for two).
TEST_F(Devices, NamesThatAreNotUtf8KeepEveryByte) {
  const std::string odd[] = {"\xff\xfe", "\xff\xfd", "a\\b"};
  for (const std::string& name : odd) {
    tree.write("sys/class/net/" + name + "/type", "1\n");
    tree.link("sys/class/net/" + name + "/device", "../../../devices/pci0000:00/0000:00:1f.6");
    tree.write("sys/class/net/" + name + "/operstate", "up\n");
  }
  tree.write("sys/devices/virtual/block/dm-0/dm/name", "vg-\xe9t\xe9\n");  // Latin-1
  const auto listing = [&](std::uint64_t step) {
    tree.write("proc/net/dev",
               "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n" +
                   net_row(odd[0], 10 * step, 1) + net_row(odd[1], 20 * step, 1) +
                   net_row(odd[2], 30 * step, 1));
  };
  listing(0);
  auto s = make();
  listing(1);
  s.refresh(kDevices);
  const auto& interfaces = s.readings().interfaces;
  ASSERT_EQ(names_of(interfaces),
            (std::vector<std::string>{R"(\xff\xfe)", R"(\xff\xfd)", R"(a\\b)"}));
  EXPECT_EQ(interfaces[0].received_bytes, 10u);
  EXPECT_EQ(interfaces[1].received_bytes, 20u);
  // Their details are read by the kernel's name, not the shown one.
  EXPECT_EQ(interfaces[0].kind, NetworkKind::wired);
  EXPECT_EQ(s.io_totals().net_rx, 60u);
  EXPECT_EQ(names_of(s.readings().disks)[1], R"(vg-\xe9t\xe9)");
}

TEST_F(Devices, WithoutACardTheVethEndCarriesTheTotals) {
  // A container's namespace: loopback and its end of a veth pair, nothing else.
  tree.write("proc/net/dev", "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n" +
                                 net_row("lo", 10, 10) + net_row("veth1a2b", 100, 100));
  auto s = make();
  tree.write("proc/net/dev", "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n" +
                                 net_row("lo", 90, 90) + net_row("veth1a2b", 160, 130));
  s.refresh(kCountersOnly);
  EXPECT_EQ(s.io_totals().net_rx, 60u);
  EXPECT_EQ(s.io_totals().net_tx, 30u);
}

TEST_F(Devices, GraphicsCardsFromTheirDriversFiles) {
  auto s = make();
  const auto& gpus = s.readings().gpus;
  ASSERT_EQ(names_of(gpus), (std::vector<std::string>{"Radeon RX 6800", "i915"}));
  EXPECT_EQ(gpus[0].load, 42.0f);
  EXPECT_EQ(gpus[0].memory_used, 1073741824u);
  EXPECT_EQ(gpus[0].memory_total, 17163091968u);
  // A driver that gives no load gives the name alone.
  EXPECT_EQ(gpus[1].load, std::nullopt);
  EXPECT_EQ(gpus[1].memory_total, std::nullopt);
  tree.write("sys/class/drm/card0/device/gpu_busy_percent", "7\n");
  s.refresh(kCountersOnly);
  EXPECT_EQ(gpus[0].load, 7.0f);
}

TEST(GpuReader, NvidiaThroughItsLibraryOrNotAtAll) {
  FixtureTree tree;
  std::vector<Gpu> gpus;
  linux_gpu::GpuReader absent(-1, "libhalvix-no-such-library.so.1");
  absent.read(gpus);
  EXPECT_TRUE(gpus.empty());

  linux_gpu::GpuReader fake(-1, HALVIX_FAKE_NVML);
  fake.read(gpus);
  ASSERT_EQ(gpus.size(), 1u);
  EXPECT_EQ(gpus[0].name, "Fake Graphics 1000");
  EXPECT_EQ(gpus[0].load, 37.0f);
  EXPECT_EQ(gpus[0].memory_used, 1ull << 30);
  EXPECT_EQ(gpus[0].memory_total, 4ull << 30);
}

}  // namespace
}  // namespace halvix::sysinfo
