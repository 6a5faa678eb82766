// Collection at scrape time: scrapes within the minimum interval share a reading, scrapes during a
// reading wait for it, and a reading that fails or overruns the deadline answers 503.
#include <atomic>
#include <future>
#include <latch>
#include <vector>

#include <gtest/gtest.h>

#include "exporter/collector.hpp"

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

}  // namespace
}  // namespace halvix::exporter
