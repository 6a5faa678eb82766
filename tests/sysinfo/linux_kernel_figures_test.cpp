// What only the endpoint serves beside the since-boot counters: the parsers of the network
// stack's and the kernel's tally texts on tables of texts, the clock discipline from the kernel's
// state, the links of fixture interfaces, and the facility reading them all in one refresh.
#include <sys/timex.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_tree.hpp"
#include "kernel_fixtures.hpp"
#include "sysinfo/linux/kernel_counters.hpp"
#include "sysinfo/linux/link_state.hpp"
#include "sysinfo/linux/linux_system.hpp"
#include "sysinfo/linux/network_stats.hpp"
#include "sysinfo/linux/timex.hpp"

namespace halvix::sysinfo {
namespace {

using halvix::testing::FixtureTree;
using halvix::testing::write_link;
using std::nullopt;
using Number = std::optional<std::uint64_t>;

TEST(KernelTallies, LabelledAndTableValues) {
  const std::string_view sockstat =
      "sockets: used 38\nTCP: inuse 9 orphan 0 tw 10 mem 3\n"
      "TCP6: inuse 5\nUDP: inuse 2 mem 4\n";
  const struct {
    std::string_view label, key;
    Number want;
  } labelled[] = {
      {"sockets:", "used", 38},   {"TCP:", "tw", 10},
      {"TCP:", "mem", 3},         {"TCP6:", "inuse", 5},
      {"UDP:", "mem", 4},         {"UDP:", "orphan", nullopt},  // a key of another line
      {"TCP", "inuse", nullopt},                                // a label is whole, colon and all
      {"RAW:", "inuse", nullopt},                               // a line the kernel did not write
  };
  for (const auto& c : labelled)
    EXPECT_EQ(linux_network_stats::labelled_value(sockstat, c.label, c.key), c.want)
        << c.label << c.key;

  const std::string_view snmp =
      "Ip: Forwarding InReceives\nIp: 1 1000\n"
      "Tcp: RtoMin MaxConn RetransSegs InErrs OutRsts\nTcp: 200 -1 33977 7 115096\n"
      "TcpExt: ListenOverflows ListenDrops\nTcpExt: 46352 46360\n"
      "Udp: InErrors\n";  // a table cut short: its numbers missing
  const struct {
    std::string_view label, key;
    Number want;
  } tables[] = {
      {"Tcp:", "RetransSegs", 33977},    {"Tcp:", "OutRsts", 115096},   // the last column
      {"Tcp:", "RtoMin", 200},                                          // the first
      {"TcpExt:", "ListenDrops", 46360}, {"Tcp:", "MaxConn", nullopt},  // -1: no count
      {"Tcp:", "ListenDrops", nullopt},  // of another table, not of this one
      {"Udp:", "InErrors", nullopt},     {"Tcp:", "Retrans", nullopt},  // names are whole
  };
  for (const auto& c : tables)
    EXPECT_EQ(linux_network_stats::table_value(snmp, c.label, c.key), c.want) << c.label << c.key;
}

TEST(KernelTallies, SocketsInPagesAndVmstatAndFileHandles) {
  SocketCounts sockets;
  linux_network_stats::parse_sockstat(
      "sockets: used 7\nTCP: inuse 1 orphan 2 tw 3 alloc 4 mem 5\n"
      "UDP: inuse 6 mem 2\n",
      4096, sockets);
  EXPECT_EQ(sockets.used, 7u);
  EXPECT_EQ(sockets.tcp_alloc, 4u);
  EXPECT_EQ(sockets.tcp_mem_bytes, 5u * 4096);  // pages
  EXPECT_EQ(sockets.udp_mem_bytes, 2u * 4096);
  EXPECT_EQ(sockets.tcp6_inuse, nullopt);

  const std::string_view vmstat = "pgfault 998877\npgmajfault 33226\noom_kill 2\n";
  const struct {
    std::string_view name;
    Number want;
  } vm[] = {{"pgmajfault", 33226},
            {"pgfault", 998877},
            {"oom_kill", 2},
            {"pg", nullopt},  // a name is whole, never the start of another
            {"oom_kill_total", nullopt}};
  for (const auto& c : vm)
    EXPECT_EQ(linux_kernel_counters::vmstat_value(vmstat, c.name), c.want) << c.name;

  const struct {
    std::string_view text;
    Number allocated, maximum;
  } file_nr[] = {
      {"2229\t0\t9223372036854775807\n", 2229, 9223372036854775807u},
      {"1024 0 65536", 1024, 65536},
      {"1024\t0\n", nullopt, nullopt},  // cut short
      {"", nullopt, nullopt},
  };
  for (const auto& c : file_nr) {
    KernelCounts counts;
    linux_kernel_counters::parse_file_nr(c.text, counts);
    EXPECT_EQ(counts.files_allocated, c.allocated) << c.text;
    EXPECT_EQ(counts.files_maximum, c.maximum) << c.text;
  }
}

TEST(ClockDiscipline, UnitsFromTheKernelsState) {
  const struct {
    const char* what;
    long offset, freq, maxerror, esterror;
    int status, clock_state;
    double offset_seconds, ratio;
    bool synchronised;
  } cases[] = {
      // A daemon that asked for nanoseconds: 2.5 ms behind, 12.5 ppm fast.
      {"nanoseconds", -2500000, 819200, 250000, 1000, STA_PLL | STA_NANO, TIME_OK, -0.0025,
       1.0000125, true},
      {"microseconds", 1500, -65536, 16000000, 16000000, STA_PLL, TIME_INS, 0.0015, 0.999999, true},
      // No daemon: the kernel's own unsynchronised state.
      {"unsynchronised", 0, 0, 16000000, 16000000, STA_UNSYNC, TIME_ERROR, 0.0, 1.0, false},
  };
  for (const auto& c : cases) {
    ::timex state{};
    state.offset = c.offset;
    state.freq = c.freq;
    state.maxerror = c.maxerror;
    state.esterror = c.esterror;
    state.status = c.status;
    state.tick = 10000;
    state.tai = 37;
    const ClockDiscipline d = linux_timex::discipline_of(state, c.clock_state);
    EXPECT_DOUBLE_EQ(d.offset_seconds, c.offset_seconds) << c.what;
    EXPECT_DOUBLE_EQ(d.frequency_ratio, c.ratio) << c.what;
    EXPECT_DOUBLE_EQ(d.max_error_seconds, static_cast<double>(c.maxerror) / 1e6) << c.what;
    EXPECT_DOUBLE_EQ(d.estimated_error_seconds, static_cast<double>(c.esterror) / 1e6) << c.what;
    EXPECT_EQ(d.synchronised, c.synchronised) << c.what;
    EXPECT_EQ(d.status, c.status) << c.what;
    EXPECT_DOUBLE_EQ(d.tick_seconds, 0.01) << c.what;
    EXPECT_EQ(d.tai_offset_seconds, 37) << c.what;
  }
  // The call is read-only, and a failing one gives no discipline at all.
  int modes = -1;
  EXPECT_TRUE(linux_timex::read_clock([&](::timex& t) {
    modes = static_cast<int>(t.modes);
    return TIME_OK;
  }));
  EXPECT_EQ(modes, 0);
  EXPECT_EQ(linux_timex::read_clock([](::timex&) { return -1; }), nullopt);
  EXPECT_EQ(linux_timex::read_clock({}), nullopt);
}

struct SysFolder {
  FixtureTree tree;
  int fd = -1;
  SysFolder() { fd = proc::open_folder(tree.sys()); }
  ~SysFolder() { ::close(fd); }
};

TEST(Links, StateCarrierSpeedAndMtuOfTheListedInterfaces) {
  SysFolder sys;
  // A wired link up at 1 Gb/s, a wireless card down (its carrier reads EINVAL, its speed -1), a
  // tunnel with no speed at all.
  write_link(sys.tree, {"enp3s0", "up", "1", "1000", "1500", "4"});
  write_link(sys.tree, {"wlp2s0", "down", "", "-1", "1500"});
  write_link(sys.tree, {"tun0", "unknown", "1", "", "1420"});
  linux_links::LinkReader reader(sys.fd);
  const auto counters = [](std::vector<std::string> names) {
    std::vector<NetDeviceCounters> out;
    for (auto& n : names) out.push_back({.device = n});
    return out;
  };
  std::vector<LinkState> links;
  reader.read(counters({"enp3s0", "wlp2s0", "tun0", "gone0"}), links);
  ASSERT_EQ(links.size(), 3u);  // gone0 has no folder: nothing to tell of it
  const struct {
    std::string device;
    bool up;
    std::optional<bool> carrier;
    Number speed, mtu, changes;
  } want[] = {
      {"enp3s0", true, true, 125000000, 1500, 4},
      {"wlp2s0", false, nullopt, nullopt, 1500, 0},
      {"tun0", false, true, nullopt, 1420, 0},
  };
  for (std::size_t i = 0; i < links.size(); ++i) {
    EXPECT_EQ(links[i].device, want[i].device);
    EXPECT_EQ(links[i].up, want[i].up) << want[i].device;
    EXPECT_EQ(links[i].carrier, want[i].carrier) << want[i].device;
    EXPECT_EQ(links[i].speed_bytes, want[i].speed) << want[i].device;
    EXPECT_EQ(links[i].mtu_bytes, want[i].mtu) << want[i].device;
    EXPECT_EQ(links[i].carrier_changes, want[i].changes) << want[i].device;
  }
  // The held files show the link's new state; the cable pulled out, the carrier goes.
  sys.tree.write("sys/class/net/enp3s0/carrier", "0\n");
  sys.tree.write("sys/class/net/enp3s0/carrier_changes", "5\n");
  reader.read(counters({"enp3s0"}), links);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].carrier, false);
  EXPECT_EQ(links[0].carrier_changes, 5u);
}

// The facility over a fixture machine, as the endpoint asks: one refresh reads every figure,
// each file noted in the sources; the tracking table's files only where the module made them.
TEST(KernelFigures, TheFacilityReadsThemWithTheCountersSinceBoot) {
  for (const bool conntrack : {false, true}) {
    FixtureTree tree;
    tree.write("proc/stat", "cpu  2 0 2 20 0 0 0 0\ncpu0 2 0 2 20 0 0 0 0\nbtime 1700000000\n");
    tree.write("proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 500 kB\n");
    tree.write("proc/net/dev", "h1\nh2\n  eth0: 100 2 3 4 0 0 0 0 200 5 6 7 0 0 0 0\n");
    halvix::testing::write_link(tree, {"eth0", "up", "1", "10000", "9000"});
    tree.write("proc/diskstats", "   8 0 sda 11 0 22 333 33 0 44 4444 0 555 6666\n");
    tree.link("sys/block/sda", "../devices/pci0000:00/0000:00:01.0/block/sda");
    halvix::testing::write_network_stack(tree);
    if (conntrack) {
      tree.write("proc/sys/net/netfilter/nf_conntrack_count", "12\n");
      tree.write("proc/sys/net/netfilter/nf_conntrack_max", "262144\n");
    }
    LinuxSystem machine(tree.proc(), tree.sys(), CounterMemory{}, 0,
                        {.addresses = nullptr, .nvidia_library = "", .clock = [](::timex& t) {
                           t.maxerror = 500;
                           return TIME_OK;
                         }});
    machine.refresh({.processes = ProcessDemand::none, .since_boot = true, .gpus = false});
    const SinceBoot& k = machine.readings().since_boot;
    ASSERT_EQ(k.links.size(), 1u);
    EXPECT_TRUE(k.links[0].up);
    EXPECT_EQ(k.links[0].speed_bytes, 1250000000u);
    EXPECT_EQ(k.links[0].mtu_bytes, 9000u);
    ASSERT_EQ(k.disks.size(), 1u);
    EXPECT_EQ(k.disks[0].read_ms, 333u);
    EXPECT_EQ(k.disks[0].write_ms, 4444u);
    EXPECT_EQ(k.disks[0].weighted_ms, 6666u);
    EXPECT_EQ(k.sockets.tcp_inuse, 9u);
    EXPECT_EQ(k.sockets.tcp_orphan, 1u);
    EXPECT_EQ(k.sockets.udp6_inuse, 6u);
    EXPECT_EQ(k.tcp.retrans_segs, 33977u);
    EXPECT_EQ(k.tcp.in_errs, 7u);
    EXPECT_EQ(k.tcp.out_rsts, 115096u);
    EXPECT_EQ(k.tcp.listen_overflows, 46352u);
    EXPECT_EQ(k.tcp.listen_drops, 46360u);
    EXPECT_EQ(k.kernel_counts.files_allocated, 2229u);
    EXPECT_EQ(k.kernel_counts.major_faults, 33226u);
    EXPECT_EQ(k.kernel_counts.oom_kills, 2u);
    EXPECT_EQ(k.kernel_counts.conntrack_entries, conntrack ? Number(12) : nullopt);
    EXPECT_EQ(k.kernel_counts.conntrack_limit, conntrack ? Number(262144) : nullopt);
    ASSERT_TRUE(k.clock);
    EXPECT_DOUBLE_EQ(k.clock->max_error_seconds, 0.0005);
    // Every file read is noted; a missing module's files are not failures.
    std::vector<std::string> failed;
    bool noted_conntrack = false;
    for (const SourceRead& s : k.sources) {
      if (!s.ok) failed.emplace_back(s.file);
      noted_conntrack |= s.file.find("conntrack") != std::string_view::npos;
    }
    for (const char* file : {"/proc/net/snmp", "/proc/net/netstat", "/proc/vmstat"})
      EXPECT_EQ(std::count_if(k.sources.begin(), k.sources.end(),
                              [&](const SourceRead& s) { return s.file == file && s.ok; }),
                1)
          << file;
    EXPECT_EQ(noted_conntrack, conntrack);
    for (const std::string& f : failed)
      EXPECT_TRUE(f == "/proc/loadavg" || f.starts_with("/proc/sys/kernel/") ||
                  f == "/proc/filesystems")
          << f;
  }
}

}  // namespace
}  // namespace halvix::sysinfo
