// Collection at scrape time: scrapes within the minimum interval share a reading, scrapes during a
// reading wait for it, and a reading that fails or overruns the deadline answers 503; and one
// scrape's reading of a fixture machine through the facility.
#include <atomic>
#include <future>
#include <latch>
#include <vector>

#include <gtest/gtest.h>

#include "exporter/collector.hpp"
#include "fixture_tree.hpp"
#include "kernel_fixtures.hpp"
#include "sensor_fixtures.hpp"

namespace halvix::exporter {
namespace {

using namespace std::chrono_literals;

// A reading that counts itself and says which one it is.
struct Counting {
  std::atomic<int> readings{0};
  Collector::Collect collect() {
    return [this] { return Collected{true, std::to_string(++readings)}; };
  }
};

TEST(Collector, ScrapesWithinTheMinimumIntervalShareOneReading) {
  const struct {
    std::chrono::nanoseconds min_interval;
    int scrapes;
    int readings;
  } cases[] = {
      {1h, 5, 1}, {0ns, 5, 5},  // 0: every scrape reads
  };
  for (const auto& c : cases) {
    Counting counting;
    Collector collector(counting.collect(), {.min_interval = c.min_interval, .deadline = 10s});
    for (int i = 0; i < c.scrapes; ++i) {
      const Answer a = collector.current();
      EXPECT_EQ(a.status, 200u);
      ASSERT_TRUE(a.body);
    }
    EXPECT_EQ(counting.readings, c.readings) << c.min_interval.count();
  }
}

TEST(Collector, NothingIsReadUntilAScrapeAsks) {
  Counting counting;
  Collector collector(counting.collect(), {.min_interval = 0ns, .deadline = 10s});
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(counting.readings, 0);
  EXPECT_EQ(*collector.current().body, "1");
}

TEST(Collector, ScrapesDuringAReadingWaitForItAndShareIt) {
  std::latch release(1);
  std::atomic<int> readings{0};
  std::atomic<bool> reading{false};
  Collector collector(
      [&] {
        reading = true;
        release.wait();
        return Collected{true, std::to_string(++readings)};
      },
      {.min_interval = 0ns, .deadline = 30s});
  std::vector<std::future<Answer>> scrapes;
  scrapes.push_back(std::async(std::launch::async, [&] { return collector.current(); }));
  while (!reading) std::this_thread::sleep_for(1ms);
  for (int i = 0; i < 3; ++i)
    scrapes.push_back(std::async(std::launch::async, [&] { return collector.current(); }));
  std::this_thread::sleep_for(50ms);  // the three reach their wait
  release.count_down();
  for (auto& s : scrapes) EXPECT_EQ(*s.get().body, "1");
  EXPECT_EQ(readings, 1);
}

TEST(Collector, AFailedOrStuckReadingAnswers503) {
  Collector failing(
      [] {
        return Collected{false, "cannot read\n"};
      },
      {.min_interval = 0ns, .deadline = 10s});
  const Answer failed = failing.current();
  EXPECT_EQ(failed.status, 503u);
  EXPECT_EQ(*failed.body, "cannot read\n");

  std::latch release(1);
  Collector stuck(
      [&] {
        release.wait();
        return Collected{true, "late"};
      },
      {.min_interval = 1h, .deadline = 20ms});
  // Every scrape while it hangs is 503, never an old text.
  for (int i = 0; i < 2; ++i) {
    const Answer a = stuck.current();
    EXPECT_EQ(a.status, 503u);
    EXPECT_NE(*a.body, "late");
  }
  release.count_down();
}

// A process's stat file: its name, its flags (a kernel thread's tell it), its processor time and
// where its program lies (an exec moves it).
std::string stat_of(std::string_view comm, std::uint64_t flags, std::uint64_t ticks,
                    std::uint64_t code_start) {
  return "5 (" + std::string(comm) + ") S 1 1 1 0 -1 " + std::to_string(flags) + " 10 0 0 0 " +
         std::to_string(ticks) +
         " 0 0 0 20 0 1 0 100 1234567 10 "
         "18446744073709551615 " +
         std::to_string(code_start) + " " + std::to_string(code_start + 4096) +
         " 0 0 0 0 0 0 0 0 0 0 17 3\n";
}
std::string stat_at(std::uint64_t code_start, std::uint64_t ticks = 2) {
  return stat_of("a-program-with-", 4194560, ticks, code_start);
}

bool shows(const Collected& scrape, const std::string& line) {
  return scrape.text.find(line) != std::string::npos;
}

void write_machine(halvix::testing::FixtureTree& tree) {
  tree.write("proc/stat", "cpu  2 0 2 20 0 0 0 0\ncpu0 2 0 2 20 0 0 0 0\nbtime 1700000000\n");
  tree.write("proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 500 kB\n");
}

// The endpoint lists processes by the names the window shows: an exec that keeps the 15 bytes of
// the name the kernel keeps names the process afresh, and only the time after it is the new
// name's. What the process used before the first scrape counts nowhere.
TEST(MachineScrape, AnExecThatKeepsTheCutNameRenamesTheProcess) {
  halvix::testing::FixtureTree tree;
  write_machine(tree);
  tree.write("os-release", "NAME=Fixture\nPRETTY_NAME=\"Fixture OS 1\"\n");
  tree.write("proc/5/stat", stat_at(0x400000));
  tree.write("proc/5/cmdline", std::string("/usr/bin/a-program-with-a-long-name\0", 36));
  MachineScrape scrape({tree.proc(), tree.sys(), {tree.proc() + "/../os-release"}},
                       {.top_processes = 5, .version = "test"});
  const Collected first = scrape();
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_TRUE(shows(first, R"(os="Fixture OS 1")"));
  EXPECT_TRUE(shows(first, R"(halvix_process_instances{name="a-program-with-a-long-name"} 1)"));
  EXPECT_TRUE(
      shows(first, R"(halvix_process_cpu_seconds_total{name="a-program-with-a-long-name"} 0)"));

  tree.write("proc/5/stat", stat_at(0x55d000, 6));
  tree.write("proc/5/cmdline", std::string("/usr/bin/a-program-with-another-name\0", 37));
  const Collected second = scrape();
  EXPECT_TRUE(shows(second, R"(halvix_process_instances{name="a-program-with-another-name"} 1)"))
      << second.text;
  EXPECT_TRUE(shows(
      second, R"(halvix_process_cpu_seconds_total{name="a-program-with-another-name"} 0.04)"));
  // The old name's group runs nothing now (it stays listed for the hold), and gained nothing.
  EXPECT_TRUE(shows(second, R"(halvix_process_instances{name="a-program-with-a-long-name"} 0)"));
  EXPECT_TRUE(
      shows(second, R"(halvix_process_cpu_seconds_total{name="a-program-with-a-long-name"} 0)"));
}

// A kworker that takes other work renames itself: by default its time stays in one series.
TEST(MachineScrape, KernelThreadsAreListedByTheirKindUnlessAskedApart) {
  constexpr std::uint64_t kKernelThread = 0x00208040;  // PF_KTHREAD among others
  const struct {
    bool apart;
    std::vector<std::string> lines;
  } cases[] = {
      {false, {R"(halvix_process_cpu_seconds_total{name="kworker"} 0.04)"}},
      {true,
       {R"(halvix_process_cpu_seconds_total{name="kworker/0:1-events"} 0)",
        R"(halvix_process_cpu_seconds_total{name="kworker/0:1-mm_percpu_wq"} 0.04)"}},
  };
  for (const auto& c : cases) {
    halvix::testing::FixtureTree tree;
    write_machine(tree);
    tree.write("proc/5/stat", stat_of("kworker/0:1-events", kKernelThread, 10, 0));
    MachineScrape scrape({tree.proc(), tree.sys(), {}},
                         {.top_processes = 5, .kernel_threads_apart = c.apart, .version = "test"});
    ASSERT_TRUE(scrape().ok);
    tree.write("proc/5/stat", stat_of("kworker/0:1-mm_percpu_wq", kKernelThread, 14, 0));
    const Collected second = scrape();
    for (const std::string& line : c.lines) EXPECT_TRUE(shows(second, line)) << second.text;
    // By kind, no series of a thread's own name.
    if (!c.apart) {
      EXPECT_FALSE(shows(second, R"({name="kworker/)")) << second.text;
    }
  }
}

// Interfaces whose names differ only in bytes that are not UTF-8 are two series, not one series
// twice (which a Prometheus server would drop); the label keeps each byte as \xNN.
TEST(MachineScrape, InterfacesWithNamesThatAreNotUtf8AreDistinctSeries) {
  halvix::testing::FixtureTree tree;
  write_machine(tree);
  for (const std::string name : {"\xff\xfe", "\xff\xfd"}) {
    tree.write("sys/class/net/" + name + "/type", "1\n");
    tree.link("sys/class/net/" + name + "/device", "../../../devices/pci0000:00/0000:00:1f.6");
  }
  tree.write("proc/net/dev",
             "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n"
             "\xff\xfe: 111 1 0 0 0 0 0 0 5 1 0 0 0 0 0 0\n"
             "\xff\xfd: 222 1 0 0 0 0 0 0 5 1 0 0 0 0 0 0\n");
  MachineScrape scrape({tree.proc(), tree.sys(), {}}, {.version = "test"});
  const Collected reading = scrape();
  ASSERT_TRUE(reading.ok) << reading.text;
  // The exposition writes the label's backslash as \\.
  EXPECT_TRUE(shows(reading, R"(halvix_network_receive_bytes_total{device="\\xff\\xfe"} 111)"))
      << reading.text;
  EXPECT_TRUE(shows(reading, R"(halvix_network_receive_bytes_total{device="\\xff\\xfd"} 222)"));
  EXPECT_FALSE(shows(reading, "\xef\xbf\xbd"));  // no U+FFFD: nothing was merged
}

// One scrape of a laptop reads its sensors, zones and supplies through the facility's readers,
// its links, network stack, tallies and clock, and serves each as node exporter names it.
TEST(MachineScrape, ALaptopsSensorsLinksAndKernelFigures) {
  halvix::testing::FixtureTree tree;
  tree.write("proc/stat", "cpu  2 0 2 20 0 0 0 0\ncpu0 2 0 2 20 0 0 0 0\nbtime 1700000000\n");
  tree.write("proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 500 kB\n");
  tree.write("proc/net/dev", "h1\nh2\n  wlp2s0: 100 2 3 4 0 0 0 0 200 5 6 7 0 0 0 0\n");
  halvix::testing::write_link(tree, {"wlp2s0", "up", "1", "", "1500"});
  halvix::testing::write_network_stack(tree);
  halvix::testing::laptop_sensors(tree);
  halvix::testing::laptop_power(tree);
  MachineScrape scrape({tree.proc(),
                        tree.sys(),
                        {},
                        [](::timex& t) {
                          t.offset = 1500;  // microseconds: no STA_NANO
                          t.status = STA_PLL;
                          return TIME_OK;
                        }},
                       {.version = "test"});
  const Collected reading = scrape();
  ASSERT_TRUE(reading.ok) << reading.text;
  for (const char* line : {
           R"(halvix_hwmon_temp_celsius{chip="platform_coretemp_0",sensor="temp1"} 52)",
           R"(halvix_hwmon_temp_crit_celsius{chip="acpitz",sensor="temp1"} 119)",
           R"(halvix_hwmon_fan_rpm{chip="platform_thinkpad_hwmon",sensor="fan1"} 2900)",
           R"(halvix_thermal_zone_temp{type="acpitz",zone="0"} 27.8)",
           R"(halvix_thermal_zone_temp{type="TSKN",zone="2"} 36)",
           R"(halvix_power_supply_online{power_supply="AC"} 0)",
           R"(halvix_power_supply_energy_watthour{power_supply="BAT0"} 38)",
           R"(halvix_network_up{device="wlp2s0"} 1)",
           R"(halvix_network_mtu_bytes{device="wlp2s0"} 1500)",
           "halvix_timex_offset_seconds 0.0015",
           "halvix_timex_sync_status 1",
           "halvix_sockstat_TCP_tw 10",
           "halvix_netstat_tcp_retrans_segs_total 33977",
           "halvix_vmstat_oom_kill_total 2",
           "halvix_filefd_allocated 2229",
           R"(halvix_source_success{file="/proc/net/snmp"} 1)",
       })
    EXPECT_TRUE(shows(reading, std::string("\n") + line + "\n")) << line;
  // The wireless card's sensor that does not answer, and a link that does not tell its speed,
  // give no sample; nor does conntrack without its module.
  EXPECT_FALSE(shows(reading, R"(halvix_hwmon_temp_celsius{chip="pci0000:00_0000:00:14_3")"));
  EXPECT_FALSE(shows(reading, "halvix_network_speed_bytes"));
  EXPECT_FALSE(shows(reading, "halvix_nf_conntrack"));
}

// A network namespace's nsfs and a snap's image are no filesystems to chart: only the root's
// families are served, with its read-only flag and inodes. Their mount points are folders of this
// machine, so that statvfs would measure them if they were asked.
TEST(MachineScrape, OnlyRealFilesystemsWithTheirFlagAndInodes) {
  halvix::testing::FixtureTree tree;
  tree.write("proc/stat", "cpu  2 0 2 20 0 0 0 0\ncpu0 2 0 2 20 0 0 0 0\nbtime 1700000000\n");
  tree.write("proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 500 kB\n");
  tree.write("proc/filesystems", "nodev\tproc\nnodev\ttmpfs\n\text4\n\tsquashfs\n");
  tree.write("proc/self/mountinfo",
             "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
             "60 22 0:4 net:[4026532501] /tmp rw shared:40 - nsfs nsfs rw\n"
             "50 22 7:0 / /usr ro,nodev,relatime shared:33 - squashfs /dev/loop0 ro\n");
  MachineScrape scrape({tree.proc(), tree.sys(), {}}, {.version = "test"});
  const Collected reading = scrape();
  ASSERT_TRUE(reading.ok) << reading.text;
  const std::string root = R"({device="/dev/sda1",fstype="ext4",mountpoint="/"})";
  for (const char* family : {"halvix_filesystem_size_bytes", "halvix_filesystem_readonly",
                             "halvix_filesystem_avail_bytes"})
    EXPECT_TRUE(shows(reading, family + root)) << family << "\n" << reading.text;
  EXPECT_TRUE(shows(reading, "halvix_filesystem_readonly" + root + " 0"));
  EXPECT_FALSE(shows(reading, "nsfs"));
  EXPECT_FALSE(shows(reading, "squashfs"));
}

TEST(MachineScrape, WithoutTheFilesEveryReadingNeedsItFails) {
  halvix::testing::FixtureTree tree;
  tree.write("proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 500 kB\n");
  MachineScrape scrape({tree.proc(), tree.sys(), {}}, {.version = "test"});
  const Collected reading = scrape();
  EXPECT_FALSE(reading.ok);
  EXPECT_EQ(reading.text, "The machine could not be read: /proc/stat or /proc/meminfo failed.\n");
}

}  // namespace
}  // namespace halvix::exporter
