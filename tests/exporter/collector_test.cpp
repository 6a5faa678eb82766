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

// A process whose stat file tells where its program lies: an exec moves it.
std::string stat_at(std::uint64_t code_start) {
  return "5 (a-program-with-) S 1 1 1 0 -1 4194560 10 0 0 0 1 1 0 0 20 0 1 0 100 1234567 10 "
         "18446744073709551615 " +
         std::to_string(code_start) + " " + std::to_string(code_start + 4096) +
         " 0 0 0 0 0 0 0 0 0 0 17 3\n";
}

bool shows(const Collected& scrape, const std::string& line) {
  return scrape.text.find(line) != std::string::npos;
}

// The endpoint lists processes by the names the window shows: an exec that keeps the 15 bytes of
// the name the kernel keeps names the process afresh.
TEST(MachineScrape, AnExecThatKeepsTheCutNameRenamesTheProcess) {
  halvix::testing::FixtureTree tree;
  tree.write("proc/stat", "cpu  2 0 2 20 0 0 0 0\ncpu0 2 0 2 20 0 0 0 0\nbtime 1700000000\n");
  tree.write("proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 500 kB\n");
  tree.write("os-release", "NAME=Fixture\nPRETTY_NAME=\"Fixture OS 1\"\n");
  tree.write("proc/5/stat", stat_at(0x400000));
  tree.write("proc/5/cmdline", std::string("/usr/bin/a-program-with-a-long-name\0", 36));
  MachineScrape scrape({tree.proc(), tree.sys(), {tree.proc() + "/../os-release"}},
                       {.top_processes = 5, .version = "test"});
  const Collected first = scrape();
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_TRUE(shows(first, R"(os="Fixture OS 1")"));
  EXPECT_TRUE(shows(first, R"(halvix_process_instances{name="a-program-with-a-long-name"} 1)"));

  tree.write("proc/5/stat", stat_at(0x55d000));
  tree.write("proc/5/cmdline", std::string("/usr/bin/a-program-with-another-name\0", 37));
  const Collected second = scrape();
  EXPECT_TRUE(shows(second, R"(halvix_process_instances{name="a-program-with-another-name"} 1)"))
      << second.text;
  // The old name's group runs nothing now (it stays listed for the hold).
  EXPECT_TRUE(shows(second, R"(halvix_process_instances{name="a-program-with-a-long-name"} 0)"));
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
