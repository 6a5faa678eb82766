// The listed process groups: counters that only rise, each tick counted once, and a steady top N.
#include <gtest/gtest.h>

#include <map>

#include "exporter/process_groups.hpp"

namespace halvix::exporter {
namespace {

using namespace std::chrono_literals;
using sysinfo::Process;
using Clock = std::chrono::steady_clock;

// Listing n begins at tick kBegan + 100 n; the processes of the first one started long before.
constexpr std::uint64_t kBegan = 10'000;
constexpr std::uint64_t kOld = 1;
// Started between listings n - 1 and n.
constexpr std::uint64_t started_before(int n) { return kBegan + 100 * n - 50; }

Process proc(std::uint32_t pid, std::string name, std::uint64_t ticks, std::uint64_t start = kOld,
             std::uint64_t rss = 100) {
  Process p;
  p.pid = pid;
  p.name = std::move(name);
  p.memory = rss;
  p.start_time = start;
  p.cpu_ticks = ticks;
  return p;
}
Process kthread(std::uint32_t pid, std::string name, std::uint64_t ticks) {
  Process p = proc(pid, std::move(name), ticks, kOld, 0);
  p.kernel_thread = true;
  return p;
}

// label -> (ticks, processes) of the listed groups; by pid the label is "name#pid".
using Shown = std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>;
Shown shown(const ProcessGroups& g) {
  Shown out;
  for (const ProcessGroup& p : g.listed())
    out[p.pid ? p.name + "#" + std::to_string(*p.pid) : p.name] = {p.cpu_ticks, p.processes};
  return out;
}

// Listing n of a case, at second n and at its tick.
void update(ProcessGroups& groups, const std::vector<Process>& listing, int n) {
  groups.update(listing, Clock::time_point{} + 1s * n,
                kBegan + 100 * static_cast<std::uint64_t>(n));
}

TEST(ProcessGroups, EachTickCountsOnceInTheGroupItWasSpentIn) {
  struct Reading {
    std::vector<Process> listing;
    Shown expected;
  };
  const struct {
    const char* what;
    ProcessGroupOptions options;
    std::vector<Reading> readings;
  } cases[] = {
      {"the first listing is the baseline: what a process used before counts nowhere",
       {.top = 10},
       {{{proc(1, "sh", 10), proc(2, "sh", 5), proc(3, "db", 7)}, {{"sh", {0, 2}}, {"db", {0, 1}}}},
        {{proc(1, "sh", 12), proc(2, "sh", 6), proc(3, "db", 7)},
         {{"sh", {3, 2}}, {"db", {0, 1}}}}}},
      {"an ended member's time stays in its group",
       {.top = 10},
       {{{proc(1, "sh", 10), proc(2, "sh", 5)}, {{"sh", {0, 2}}}},
        {{proc(1, "sh", 12), proc(2, "sh", 8)}, {{"sh", {5, 2}}}},
        {{proc(1, "sh", 13)}, {{"sh", {6, 1}}}},
        {{proc(1, "sh", 13)}, {{"sh", {6, 1}}}}}},
      {"a process that starts later counts from its own start",
       {.top = 10},
       {{{proc(1, "sh", 10)}, {{"sh", {0, 1}}}},
        {{proc(1, "sh", 10), proc(2, "sh", 4, started_before(1))}, {{"sh", {4, 2}}}},
        {{proc(1, "sh", 10), proc(2, "sh", 9, started_before(1))}, {{"sh", {9, 2}}}}}},
      {"one that a listing missed counts from its return: its past may be counted already",
       {.top = 10},
       {{{proc(1, "sh", 10), proc(3, "db", 50)}, {{"sh", {0, 1}}, {"db", {0, 1}}}},
        {{proc(1, "sh", 10), proc(3, "db", 52)}, {{"sh", {0, 1}}, {"db", {2, 1}}}},
        {{proc(1, "sh", 10)}, {{"sh", {0, 1}}, {"db", {2, 0}}}},
        {{proc(1, "sh", 10), proc(3, "db", 60)}, {{"sh", {0, 1}}, {"db", {2, 1}}}},
        {{proc(1, "sh", 10), proc(3, "db", 61)}, {{"sh", {0, 1}}, {"db", {3, 1}}}}}},
      {"a time that reads lower counts nothing until it is past the most it was seen at",
       {.top = 10},
       {{{proc(1, "sh", 10)}, {{"sh", {0, 1}}}},
        {{proc(1, "sh", 15)}, {{"sh", {5, 1}}}},
        {{proc(1, "sh", 12)}, {{"sh", {5, 1}}}},
        {{proc(1, "sh", 16)}, {{"sh", {6, 1}}}}}},
      {"a recycled pid is a new process",
       {.top = 10},
       {{{proc(5, "sh", 10)}, {{"sh", {0, 1}}}},
        {{proc(5, "sh", 3, started_before(1))}, {{"sh", {3, 1}}}}}},
      {"a rename moves only the ticks after it, and back",
       {.top = 10},
       {{{proc(4, "sh", 10), proc(5, "sh", 1)}, {{"sh", {0, 2}}}},
        {{proc(4, "cc", 13), proc(5, "sh", 1)}, {{"sh", {0, 1}}, {"cc", {3, 1}}}},
        {{proc(4, "sh", 20), proc(5, "sh", 1)}, {{"sh", {7, 2}}, {"cc", {3, 0}}}}}},
      {"kernel threads are one group by their kind, whatever work they rename to",
       {.top = 10},
       {{{kthread(7, "kworker/0:1-events", 10), kthread(8, "kworker/u8:2-flush-8:0", 5),
          kthread(9, "ksoftirqd/0", 3), kthread(10, "kswapd0", 1), proc(11, "kworker/x", 2)},
         {{"kworker", {0, 2}}, {"ksoftirqd", {0, 1}}, {"kswapd", {0, 1}}, {"kworker/x", {0, 1}}}},
        {{kthread(7, "kworker/0:1-mm_percpu_wq", 14), kthread(8, "kworker/u8:2-events", 6),
          kthread(9, "ksoftirqd/0", 3), kthread(10, "kswapd0", 1), proc(11, "kworker/y", 3)},
         {{"kworker", {5, 2}},
          {"ksoftirqd", {0, 1}},
          {"kswapd", {0, 1}},
          {"kworker/x", {0, 0}},
          {"kworker/y", {1, 1}}}}}},
      {"kernel threads apart rename as any process does",
       {.top = 10, .kernel_threads_apart = true},
       {{{kthread(7, "kworker/0:1-events", 10)}, {{"kworker/0:1-events", {0, 1}}}},
        {{kthread(7, "kworker/0:1-mm", 14)},
         {{"kworker/0:1-events", {0, 0}}, {"kworker/0:1-mm", {4, 1}}}},
        {{kthread(7, "kworker/0:1-events", 15)},
         {{"kworker/0:1-events", {1, 1}}, {"kworker/0:1-mm", {4, 0}}}}}},
      {"by pid: a rename is the same process under a new label, a recycled pid of the same name "
       "carries the series on",
       {.top = 10, .by_pid = true},
       {{{proc(4, "sh", 10), kthread(7, "kworker/0:1-events", 3)},
         {{"sh#4", {0, 1}}, {"kworker#7", {0, 1}}}},
        {{proc(4, "cc", 15), kthread(7, "kworker/0:1-mm", 5)},
         {{"sh#4", {0, 0}}, {"cc#4", {5, 1}}, {"kworker#7", {2, 1}}}},
        {{}, {{"sh#4", {0, 0}}, {"cc#4", {5, 0}}, {"kworker#7", {2, 0}}}},
        {{proc(4, "cc", 2, started_before(3))},
         {{"sh#4", {0, 0}}, {"cc#4", {7, 1}}, {"kworker#7", {2, 0}}}}}},
  };
  for (const auto& c : cases) {
    ProcessGroups groups(c.options);
    int n = 0;
    for (const Reading& r : c.readings) {
      update(groups, r.listing, n);
      EXPECT_EQ(shown(groups), r.expected) << c.what << ", listing " << n;
      ++n;
    }
  }
}

// Kernel threads that rename themselves with every listing (as the kworkers do), processes that
// start and end: whatever the labels, the groups together hold exactly the time that the
// processes spent since the first listing, never more than the machine was busy.
TEST(ProcessGroups, TheGroupsTogetherNeverExceedTheMachinesBusyTime) {
  const char* works[] = {"events", "mm_percpu_wq", "events_unbound", "flush-8:0"};
  for (const ProcessGroupOptions options :
       {ProcessGroupOptions{.top = 1000}, ProcessGroupOptions{.top = 1000, .by_pid = true},
        ProcessGroupOptions{.top = 1000, .kernel_threads_apart = true}}) {
    ProcessGroups groups(options);
    std::map<std::uint32_t, Process> running;
    for (std::uint32_t pid = 1; pid <= 8; ++pid) running[pid] = kthread(pid, "kworker/0:0", 100);
    for (std::uint32_t pid = 9; pid <= 12; ++pid) running[pid] = proc(pid, "make", 100);
    std::uint64_t busy = 0;  // since the first listing
    for (int n = 0; n < 200; ++n) {
      // Every tenth listing one builder ends and another starts, in the pid after.
      if (n > 0 && n % 10 == 0) {
        const std::uint32_t ended = running.rbegin()->first;
        running.erase(ended);
        running[ended + 1] = proc(ended + 1, n % 20 == 0 ? "cc" : "make", 0, started_before(n));
      }
      for (auto& [pid, p] : running) {
        if (n == 0) break;
        const std::uint64_t spent = (pid * 7 + n) % 5 + (p.start_time == kOld ? 0 : 1);
        p.cpu_ticks += spent;
        busy += spent;
        if (p.kernel_thread)
          p.name = "kworker/" + std::to_string(pid % 3) + ":1-" + works[(pid + n) % 4];
      }
      std::vector<Process> listing;
      for (const auto& [pid, p] : running) listing.push_back(p);
      update(groups, listing, n);
      std::uint64_t counted = 0;
      for (const ProcessGroup& g : groups.listed()) counted += g.cpu_ticks;
      ASSERT_EQ(counted, busy) << "listing " << n << (options.by_pid ? ", by pid" : "")
                               << (options.kernel_threads_apart ? ", kernel threads apart" : "");
    }
  }
}

TEST(ProcessGroups, TheTopStaysSteadyForTheHold) {
  ProcessGroups groups({.top = 1, .hold = 5min});
  const Clock::time_point t0{};
  // The first listing ranks by the time used before it: a is listed, at 0.
  groups.update({proc(1, "a", 100), proc(2, "b", 1)}, t0, kBegan);
  EXPECT_EQ(shown(groups), (Shown{{"a", {0, 1}}}));
  // b takes over: a stays listed (with nothing running) for the hold.
  groups.update({proc(2, "b", 50)}, t0 + 1min, kBegan + 100);
  EXPECT_EQ(shown(groups), (Shown{{"a", {0, 0}}, {"b", {49, 1}}}));
  groups.update({proc(2, "b", 60)}, t0 + 5min + 1s, kBegan + 200);
  EXPECT_EQ(shown(groups), (Shown{{"b", {59, 1}}}));
}

// A series that leaves the list and comes back must not have fallen meanwhile: Prometheus would
// take the fall for a reset.
TEST(ProcessGroups, AGroupOutOfTheListAndBackCarriesItsSeriesOn) {
  ProcessGroups groups({.top = 1, .hold = 1min});
  const Clock::time_point t0{};
  const auto at = [&](std::vector<Process> listing, std::chrono::seconds t) {
    groups.update(listing, t0 + t, kBegan + 100 * static_cast<std::uint64_t>(t.count()));
    return shown(groups);
  };
  // The first listing ranks by name among equals: cron is listed.
  EXPECT_EQ(at({proc(1, "job", 0), proc(2, "db", 0), proc(3, "cron", 0)}, 0s),
            (Shown{{"cron", {0, 1}}}));
  EXPECT_EQ(at({proc(1, "job", 10), proc(2, "db", 1), proc(3, "cron", 0)}, 1s),
            (Shown{{"cron", {0, 1}}, {"job", {10, 1}}}));
  // The job ends; cron runs on, out of the list; db is the busiest for longer than the hold.
  EXPECT_EQ(at({proc(2, "db", 5), proc(3, "cron", 0)}, 2s),
            (Shown{{"db", {5, 1}}, {"job", {10, 0}}}));
  EXPECT_EQ(at({proc(2, "db", 9), proc(3, "cron", 1)}, 120s), (Shown{{"db", {9, 1}}}));
  // The job's next run goes on from where its series stopped...
  const Process next_job = proc(4, "job", 8, kBegan + 100 * 130);
  EXPECT_EQ(at({proc(2, "db", 9), proc(3, "cron", 5), next_job}, 150s),
            (Shown{{"db", {9, 1}}, {"job", {18, 1}}}));
  // ...and cron's series holds all it used while it was out.
  EXPECT_EQ(at({proc(2, "db", 9), proc(3, "cron", 15), next_job}, 240s),
            (Shown{{"cron", {15, 1}}}));
}

TEST(ProcessGroups, ChurnCannotGrowTheListOrWhatIsRemembered) {
  ProcessGroups groups({.top = 2, .hold = 1h});
  for (std::uint32_t i = 0; i < 50; ++i)
    update(groups, {proc(i + 1, "p" + std::to_string(i), 10 * (i + 1), started_before(int(i)))},
           static_cast<int>(i));
  EXPECT_EQ(groups.listed().size(), 4u);
  // The most recently busiest are the ones kept.
  EXPECT_EQ(shown(groups).count("p49"), 1u);
  EXPECT_EQ(shown(groups).count("p0"), 0u);
  // Every name ends after one listing: what is kept of the ended is bounded too.
  for (std::uint32_t i = 50; i < 5000; ++i)
    update(groups, {proc(i + 1, "p" + std::to_string(i), 10, started_before(int(i)))},
           static_cast<int>(i));
  EXPECT_LE(groups.remembered(), 4u + 1u + 4u * 2u);
}

TEST(ProcessGroups, ByPidAndNamesCutToTheLabelLimit) {
  ProcessGroups by_pid({.top = 10, .by_pid = true});
  update(by_pid, {proc(1, "sh", 10), proc(2, "sh", 5)}, 0);
  ASSERT_EQ(by_pid.listed().size(), 2u);
  EXPECT_EQ(by_pid.listed()[0].pid, 1u);
  EXPECT_EQ(by_pid.listed()[1].pid, 2u);

  // Two names alike in their first 128 bytes are one group, under the cut name.
  const std::string head(kLabelBytes, 'n');
  const std::string one = head + std::string(100 * 1024, 'a'), two = head + "b";
  ProcessGroups by_name({.top = 10});
  update(by_name, {proc(1, one, 0), proc(2, two, 0)}, 0);
  update(by_name, {proc(1, one, 10), proc(2, two, 5)}, 1);
  EXPECT_EQ(shown(by_name), (Shown{{head, {15, 2}}}));
}

TEST(ProcessGroups, AKernelThreadsKindIsItsNameWithoutTheInstance) {
  const std::pair<const char*, const char*> cases[] = {
      {"kworker/3:1-events", "kworker"},
      {"kworker/u16:2-flush-259:0", "kworker"},
      {"ksoftirqd/0", "ksoftirqd"},
      {"irq/125-nvme0q1", "irq"},
      {"jbd2/nvme0n1p2-8", "jbd2"},  // the digit is the kind's own
      {"kswapd0", "kswapd"},
      {"scsi_eh_12", "scsi_eh"},
      {"card1-crtc0", "card1-crtc"},
      {"loop7", "loop"},
      {"kthreadd", "kthreadd"},
      {"nvme-wq", "nvme-wq"},
      {"1234", "1234"},  // nothing would be left
      {"/x", "/x"},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(kernel_thread_kind(name), kind) << name;
}

}  // namespace
}  // namespace halvix::exporter
