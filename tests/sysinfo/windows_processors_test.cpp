// The Windows processors' plain readings: usage from cumulative times, topology records,
// frequencies.
#include "sysinfo/windows/processor_facts.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace halvix::sysinfo::windows {
namespace {

TEST(ProcessorUsage, IsTheShareOfTheIntervalThatWasNotIdle) {
  // Kernel time includes idle time, as the system reports it.
  const struct {
    const char* what;
    ProcessorTimes previous, current;
    float expected;
  } cases[] = {
      {"half busy in kernel and user", {100, 300, 50}, {150, 380, 70}, 50.0f},
      {"all idle", {0, 0, 0}, {1000, 1000, 0}, 0.0f},
      {"all user", {500, 500, 0}, {500, 500, 1000}, 100.0f},
      {"a quarter busy", {0, 0, 0}, {300, 350, 50}, 25.0f},
      {"no time passed", {10, 20, 30}, {10, 20, 30}, 0.0f},
      {"idle grew more than the total", {0, 0, 0}, {2000, 1000, 0}, 0.0f},
      {"counters went backwards", {900, 1000, 1000}, {10, 20, 30}, 0.0f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(processor_usage(c.previous, c.current), c.expected) << c.what;
}

// Records laid out as GetLogicalProcessorInformationEx writes them on x64.
class Records {
 public:
  // A processor relation (0 core, 3 package) with one group mask per entry of `masks`.
  Records& processor(std::uint32_t relationship, std::vector<std::uint64_t> masks) {
    const std::uint32_t size = 32 + 16 * static_cast<std::uint32_t>(masks.size());
    const std::size_t at = bytes_.size();
    bytes_.resize(at + size);
    put(at, relationship);
    put(at + 4, size);
    put(at + 30, static_cast<std::uint16_t>(masks.size()));
    for (std::size_t g = 0; g < masks.size(); ++g) {
      put(at + 32 + g * 16, masks[g]);
      put(at + 32 + g * 16 + 8, static_cast<std::uint16_t>(g));
    }
    return *this;
  }
  // Another relation (cache, NUMA node, group) of `size` bytes, which the count passes over.
  Records& other(std::uint32_t relationship, std::uint32_t size) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + size);
    put(at, relationship);
    put(at + 4, size);
    return *this;
  }
  std::vector<unsigned char> bytes() const { return bytes_; }

 private:
  template <class T>
  void put(std::size_t at, T value) {
    std::memcpy(bytes_.data() + at, &value, sizeof value);
  }
  std::vector<unsigned char> bytes_;
};

TEST(Topology, PackagesCoresAndTheirLogicalProcessors) {
  // Two packages of two cores with two threads each, plus caches and a NUMA node between.
  const auto two_sockets = Records()
                               .processor(3, {0x0F})
                               .processor(0, {0x03})
                               .other(2, 48)
                               .processor(0, {0x0C})
                               .processor(3, {0xF0})
                               .processor(0, {0x30})
                               .processor(0, {0xC0})
                               .other(1, 80)
                               .bytes();
  const auto topology = count_topology(two_sockets);
  ASSERT_TRUE(topology);
  EXPECT_EQ(topology->sockets, 2u);
  EXPECT_EQ(topology->cores, 4u);
  EXPECT_EQ(topology->logical, 8u);

  // A core spread over two processor groups (more than 64 logical processors) counts both masks.
  const auto groups =
      count_topology(Records().processor(3, {~0ull, 0x1}).processor(0, {~0ull, 0x1}).bytes());
  ASSERT_TRUE(groups);
  EXPECT_EQ(groups->logical, 65u);
}

TEST(Topology, NothingToCountOrATornBufferGivesWhatItHolds) {
  EXPECT_EQ(count_topology({}), std::nullopt);
  EXPECT_EQ(count_topology(Records().other(2, 48).bytes()), std::nullopt);
  EXPECT_EQ(count_topology(Records().processor(0, {1}).bytes()), std::nullopt);  // no package

  // A record that claims more than the buffer holds ends the reading: the ones before count.
  auto torn = Records().processor(3, {0x3}).processor(0, {0x3}).processor(0, {0xC}).bytes();
  torn.resize(torn.size() - 10);
  const auto topology = count_topology(torn);
  ASSERT_TRUE(topology);
  EXPECT_EQ(topology->cores, 1u);
  EXPECT_EQ(topology->logical, 2u);
}

TEST(Frequencies, MeanInHzOfTheProcessorsThatReportOne) {
  EXPECT_EQ(mean_frequency(std::vector<std::uint32_t>{2000, 3000}), 2500000000u);
  EXPECT_EQ(mean_frequency(std::vector<std::uint32_t>{2596, 0}), 2596000000u);
  EXPECT_EQ(mean_frequency(std::vector<std::uint32_t>{}), std::nullopt);
  EXPECT_EQ(mean_frequency(std::vector<std::uint32_t>{0}), std::nullopt);
}

// The power information's current figure is the base clock on current Windows: the speed is the
// performance counter's percentage of the base.
TEST(ProcessorFigures, CurrentFrequencyIsThePerformanceShareOfTheBase) {
  const struct {
    std::uint64_t base_hz;
    double percent;
    std::optional<std::uint64_t> hz;
  } cases[] = {
      {3'000'000'000, 100.0, 3'000'000'000},  // at the base
      {3'000'000'000, 143.5, 4'305'000'000},  // boosting
      {2'400'000'000, 37.5, 900'000'000},     // throttled or idle
      {0, 120.0, std::nullopt},               // no base known
      {3'000'000'000, 0.0, std::nullopt},     // no reading yet
      {3'000'000'000, -4.0, std::nullopt},
      {3'000'000'000, 5000.0, std::nullopt},  // a broken counter
      {3'000'000'000, std::nan(""), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(performance_frequency(c.base_hz, c.percent), c.hz) << c.base_hz << " " << c.percent;
}

}  // namespace
}  // namespace halvix::sysinfo::windows
