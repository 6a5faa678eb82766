// The listed process groups: counters that survive their processes, and a steady top N.
#include <gtest/gtest.h>

#include "exporter/process_groups.hpp"

namespace halvix::exporter {
namespace {

using namespace std::chrono_literals;
using sysinfo::Process;
using Clock = std::chrono::steady_clock;

Process proc(std::uint32_t pid, std::string name, std::uint64_t ticks, std::uint64_t start = 1,
             std::uint64_t rss = 100) {
  Process p;
  p.pid = pid;
  p.name = std::move(name);
  p.memory = rss;
  p.start_time = start;
  p.cpu_ticks = ticks;
  return p;
}

// name -> (ticks, processes) of the listed groups.
std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> shown(const ProcessGroups& g) {
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> out;
  for (const ProcessGroup& p : g.listed()) out[p.name] = {p.cpu_ticks, p.processes};
  return out;
}

TEST(ProcessGroups, AGroupsTimeNeverGoesBackwards) {
  ProcessGroups groups({.top = 10});
  const Clock::time_point t0{};
  using Shown = std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>;
  const struct {
    const char* what;
    std::vector<Process> listing;
    Shown expected;
  } steps[] = {
      {"the first listing counts every process's whole life",
       {proc(1, "sh", 10), proc(2, "sh", 5), proc(3, "db", 7)},
       {{"sh", {15, 2}}, {"db", {7, 1}}}},
      {"growth adds up",
       {proc(1, "sh", 12), proc(2, "sh", 6), proc(3, "db", 7)},
       {{"sh", {18, 2}}, {"db", {7, 1}}}},
      {"a process that ends leaves its time in the group",
       {proc(1, "sh", 13), proc(3, "db", 7)},
       {{"sh", {19, 1}}, {"db", {7, 1}}}},
      {"a new process brings all of its time",
       {proc(1, "sh", 13), proc(3, "db", 7), proc(4, "sh", 4)},
       {{"sh", {23, 2}}, {"db", {7, 1}}}},
      {"a recycled pid is a new process",
       {proc(1, "sh", 13), proc(3, "db", 7), proc(4, "sh", 1, 99)},
       {{"sh", {24, 2}}, {"db", {7, 1}}}},
      {"a process that renames itself moves its time on from now",
       {proc(1, "sh", 13), proc(3, "db", 7), proc(4, "cc", 3, 99)},
       {{"sh", {24, 1}}, {"db", {7, 1}}, {"cc", {3, 1}}}},
  };
  int n = 0;
  for (const auto& s : steps) {
    groups.update(s.listing, t0 + 1s * n++);
    EXPECT_EQ(shown(groups), s.expected) << s.what;
  }
}

TEST(ProcessGroups, TheTopStaysSteadyForTheHold) {
  ProcessGroups groups({.top = 1, .hold = 5min});
  const Clock::time_point t0{};
  // a is busy, then b takes over: a stays listed (with nothing running) for the hold.
  groups.update({proc(1, "a", 100), proc(2, "b", 1)}, t0);
  EXPECT_EQ(shown(groups).size(), 1u);
  groups.update({proc(2, "b", 50)}, t0 + 1min);
  EXPECT_EQ(shown(groups), (std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>{
                               {"a", {100, 0}}, {"b", {50, 1}}}));
  groups.update({proc(2, "b", 60)}, t0 + 5min + 1s);
  EXPECT_EQ(shown(groups),
            (std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>{{"b", {60, 1}}}));
}

TEST(ProcessGroups, ChurnCannotGrowTheListBeyondTwiceTheTop) {
  ProcessGroups groups({.top = 2, .hold = 1h});
  const Clock::time_point t0{};
  for (std::uint32_t i = 0; i < 50; ++i)
    groups.update({proc(i + 1, "p" + std::to_string(i), 10 * (i + 1))}, t0 + 1s * i);
  EXPECT_EQ(groups.listed().size(), 4u);
  // The most recently busiest are the ones kept.
  EXPECT_EQ(shown(groups).count("p49"), 1u);
  EXPECT_EQ(shown(groups).count("p0"), 0u);
}

TEST(ProcessGroups, ByPidAndNamesCutToTheLabelLimit) {
  ProcessGroups by_pid({.top = 10, .by_pid = true});
  by_pid.update({proc(1, "sh", 10), proc(2, "sh", 5)}, Clock::time_point{});
  ASSERT_EQ(by_pid.listed().size(), 2u);
  EXPECT_EQ(by_pid.listed()[0].pid, 1u);
  EXPECT_EQ(by_pid.listed()[1].pid, 2u);

  // Two names alike in their first 128 bytes are one group, under the cut name.
  const std::string head(kLabelBytes, 'n');
  ProcessGroups by_name({.top = 10});
  by_name.update({proc(1, head + std::string(100 * 1024, 'a'), 10), proc(2, head + "b", 5)},
                 Clock::time_point{});
  EXPECT_EQ(shown(by_name),
            (std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>{{head, {15, 2}}}));
}

}  // namespace
}  // namespace halvix::exporter
