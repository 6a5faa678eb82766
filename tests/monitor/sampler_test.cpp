#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "monitor/metrics_sampler.hpp"

namespace halvix::monitor {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What a refresh was asked to read, as the call log shows it: "refresh list io alone".
std::string described(const sysinfo::Request& r) {
  static constexpr const char* kDemands[] = {"none", "count", "list"};
  std::string text = std::string("refresh ") + kDemands[static_cast<int>(r.processes)];
  if (r.processor_speed) text += " speed";
  if (r.process_io) text += " io";
  if (r.processes_alone) text += " alone";
  if (r.filesystems) text += " filesystems";
  return text;
}

// A facility whose figures the test sets; every refresh writes its request to a shared log.
class FakeSystem final : public sysinfo::System {
 public:
  explicit FakeSystem(std::vector<std::string>& log) : log_(log) {}
  void read(const sysinfo::Request& r) override {
    log_.push_back(described(r));
    if (r.processes == sysinfo::ProcessDemand::count) figures.counts = counts;
    if (!r.processes_alone && !io_steps.empty()) {
      figures.io = io_steps.front();
      io_steps.erase(io_steps.begin());
    }
  }

  sysinfo::Readings& figures = readings_;
  sysinfo::ProcessorFacts& facts = facts_;
  std::optional<sysinfo::ProcessCounts> counts;  // what a count request finds
  std::vector<sysinfo::IoTotals> io_steps;       // totals after each following full refresh

 private:
  std::vector<std::string>& log_;
};

// A process entry with the figures a test gives; the rest as a facility leaves them by default.
sysinfo::Process process(std::uint32_t pid, std::string name, float cpu, std::uint64_t memory,
                         std::uint64_t start_time = 0) {
  sysinfo::Process p;
  p.pid = pid;
  p.name = std::move(name);
  p.cpu = cpu;
  p.memory = memory;
  p.start_time = start_time;
  return p;
}

// Drives a sampler with a clock that moves only when the test says so.
struct Harness {
  std::vector<std::string> log;
  FakeSystem* system = nullptr;
  Clock::time_point now{std::chrono::seconds(1000)};
  std::vector<Clock::duration> cycle_durations;  // how far the clock moves during each sleep
  std::vector<nlohmann::ordered_json> records;
  bool emit_result = true;
  bool with_emit = true;
  std::function<void()> during_sleep;  // runs inside each pause
  std::function<sysinfo::Request()> request;
  std::function<std::chrono::system_clock::time_point()> wall_now;
  bool with_give_back = false;

  MetricsSampler make() {
    SamplerDeps deps;
    deps.make_system = [this] {
      log.push_back("create");
      auto s = std::make_unique<FakeSystem>(log);
      system = s.get();
      return s;
    };
    deps.monotonic_now = [this] {
      log.push_back("clock");
      return now;
    };
    deps.sleep = [this](std::chrono::nanoseconds d) {
      log.push_back("sleep " + std::to_string(d.count()));
      if (during_sleep) during_sleep();
      if (!cycle_durations.empty()) {
        now += cycle_durations.front();
        cycle_durations.erase(cycle_durations.begin());
      }
    };
    if (with_emit) {
      deps.emit = [this](std::string_view event, const std::string& json) {
        log.push_back(std::string(event));
        records.push_back(nlohmann::ordered_json::parse(json));
        return emit_result;
      };
    }
    deps.request = request;
    if (wall_now) deps.wall_now = wall_now;
    if (with_give_back) deps.give_back = [this] { log.push_back("give back"); };
    return MetricsSampler(std::move(deps));
  }
};

TEST(ProcessorMean, PlainMeanOrZero) {
  EXPECT_EQ(processor_mean(std::vector<float>{10, 20, 30, 40}), 25.0f);
  EXPECT_EQ(processor_mean(std::vector<float>{}), 0.0f);
  EXPECT_EQ(processor_mean(std::vector<float>{100, 100}), 100.0f);
  EXPECT_EQ(processor_mean(std::vector<float>{0.1f, 0.2f, 0.3f}), (0.1f + 0.2f + 0.3f) / 3.0f);
}

TEST(RatePerSecond, Edges) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::uint64_t current, previous;
    double elapsed;
    std::uint64_t expected;
  } cases[] = {
      {750 * 1024, 0, 2.0, 750 * 512},
      {750 * 1024, 0, 2.0125, 381614},  // 768000 / 2.0125 = 381614.9..., fraction dropped
      {1000, 1000, 2.0, 0},
      {2, 0, 3.0, 0},    // 0.67 truncates toward zero
      {100, 0, 0.0, 0},  // no time passed: no division
      {100, 0, -1.0, 0},
      {100, 0, nan, 0},
      {100, 0, inf, 0},
      {0, 1, 1.0, 0},  // a total that stepped back moved nothing, never 2^64 - 1
      {5, max, 2.0, 0},
      {max - 1, max, 1e-300, 0},
      {max, 0, 2.0, 9223372036854775808ull},
      {1, 0, 1e-300, max},  // above 2^64: the largest value
      {max, 0, 1.0, max},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rate_per_second(c.current, c.previous, c.elapsed), c.expected)
        << c.current << " - " << c.previous << " over " << c.elapsed;
  }
}

TEST(MetricsSampler, CycleOrderAndPayload) {
  Harness h;
  MetricsSampler sampler = h.make();
  sampler.start();
  h.system->figures.processor_usages = {10, 20, 30, 40};
  h.system->figures.total_memory = 8000;
  h.system->figures.available_memory = 3000;
  h.system->figures.processes = {process(1, "init", 0.5f, 4096, 3),
                                 process(42, "Привет\t\"x\"", 200.0f, 1, 123456789)};
  sampler.run_cycle();

  EXPECT_EQ(h.log, (std::vector<std::string>{"create", "clock", "sleep 2000000000", "refresh list",
                                             "clock", "metrics-update"}));
  ASSERT_EQ(h.records.size(), 1u);
  const auto& r = h.records[0];
  EXPECT_EQ(r["cpu_usage"], 25.0);
  EXPECT_EQ(r["ram_total"], 8000u);
  EXPECT_EQ(r["ram_free"], 3000u);
  EXPECT_EQ(r["ram_used"], 5000u);
  ASSERT_EQ(r["all_processes"].size(), 2u);
  EXPECT_EQ(r["all_processes"][1]["pid"], 42u);
  EXPECT_EQ(r["all_processes"][1]["name"], "Привет\t\"x\"");
  EXPECT_EQ(r["all_processes"][1]["cpu"], 200.0);
  EXPECT_EQ(r["all_processes"][0]["memory"], 4096u);
  EXPECT_EQ(r["all_processes"][0]["start_time"], 3u);
  EXPECT_EQ(r["all_processes"][1]["start_time"], 123456789u);
}

// The free heap goes back once a minute of the sampler's clock, after the cycle's emission: never
// before a minute has passed, once per minute however many cycles it holds, and once after a long
// pause (a suspended machine) rather than once for every minute it spanned.
TEST(MetricsSampler, GivesTheFreeHeapBackOnceAMinuteAfterTheEmission) {
  const struct {
    const char* name;
    std::vector<Clock::duration> cycles;   // how far the clock moves in each cycle's pause
    std::vector<std::size_t> given_after;  // the cycles (from 0) followed by a give-back
  } cases[] = {
      {"29 cycles of 2 s", std::vector<Clock::duration>(29, 2s), {}},
      {"2 s cycles for 2 minutes", std::vector<Clock::duration>(60, 2s), {29, 59}},
      {"uneven cycles", {59s, 999ms, 1ms, 30s, 30s}, {2, 4}},
      {"a pause of 5 minutes", {2s, 300s, 2s, 2s}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.with_give_back = true;
    h.cycle_durations = c.cycles;
    MetricsSampler sampler = h.make();
    sampler.start();
    std::vector<std::size_t> given_after;
    for (std::size_t i = 0; i < c.cycles.size(); ++i) {
      h.log.clear();
      sampler.run_cycle();
      if (std::find(h.log.begin(), h.log.end(), "give back") == h.log.end()) continue;
      given_after.push_back(i);
      EXPECT_EQ(h.log.back(), "give back");
      EXPECT_EQ(h.log[h.log.size() - 2], "metrics-update");
    }
    EXPECT_EQ(given_after, c.given_after);
  }
}

// Each record says when it was measured, in milliseconds of the time of day: the page labels its
// histories with it, also for samples it gets later than they were taken.
TEST(MetricsSampler, EachRecordCarriesTheTimeOfDayOfItsCycle) {
  using std::chrono::system_clock;
  const system_clock::time_point times[] = {
      system_clock::time_point(std::chrono::milliseconds(1797811200123)),
      system_clock::time_point(std::chrono::microseconds(1797811202999999)),  // not rounded up
      system_clock::time_point(std::chrono::milliseconds(-5)),  // a clock set before 1970
  };
  std::size_t next = 0;
  Harness h;
  h.wall_now = [&] { return times[next++]; };
  MetricsSampler sampler = h.make();
  sampler.start();
  for (int i = 0; i < 3; ++i) sampler.run_cycle();
  ASSERT_EQ(h.records.size(), 3u);
  EXPECT_EQ(h.records[0]["sampled_at"], 1797811200123u);
  EXPECT_EQ(h.records[1]["sampled_at"], 1797811202999u);
  EXPECT_EQ(h.records[2]["sampled_at"], 0u);
}

TEST(MetricsSampler, RatesComeFromTheTotalsOverMonotonicTime) {
  Harness h;
  // First cycle: 2.5 s since creation; second: 2 s; third: the clock does not move; fourth: 2 s.
  h.cycle_durations = {2500ms, 2000ms, 0ms, 2000ms};
  MetricsSampler sampler = h.make();
  sampler.start();
  h.system->io_steps = {
      {1000, 500, 5120, 0},                       // traffic since creation counts in full
      {1000 + 4000, 500 + 3001, 5120 + 1024, 0},  // then only the increments
      {9000, 9000, 9000, 9000},
      {8000, 9002, 0, 9000},  // totals that stepped back read 0, not about 16 EB/s
  };
  for (int i = 0; i < 4; ++i) sampler.run_cycle();
  ASSERT_EQ(h.records.size(), 4u);
  const auto rates = [&](std::size_t i) {
    const auto& r = h.records[i];
    return std::vector<std::uint64_t>{r["net_rx_speed"], r["net_tx_speed"], r["disk_read_speed"],
                                      r["disk_write_speed"]};
  };
  EXPECT_EQ(rates(0), (std::vector<std::uint64_t>{400, 200, 2048, 0}));
  EXPECT_EQ(rates(1), (std::vector<std::uint64_t>{2000, 1500, 512, 0}));
  EXPECT_EQ(rates(2), (std::vector<std::uint64_t>{0, 0, 0, 0}));  // elapsed 0: no division
  EXPECT_EQ(rates(3), (std::vector<std::uint64_t>{0, 1, 0, 0}));
}

TEST(MetricsSampler, FailedEmissionDoesNotStopTheCycles) {
  Harness h;
  h.emit_result = false;
  MetricsSampler sampler = h.make();
  sampler.start();
  for (int i = 0; i < 3; ++i) sampler.run_cycle();
  EXPECT_EQ(h.records.size(), 3u);
}

// A stop that arrives during a pause ends the run there: the cycles before it were whole, the one
// it interrupts measures and emits nothing.
TEST(MetricsSampler, StopDuringAPauseEndsTheRunThere) {
  for (const int stop_in_pause : {1, 2, 5}) {
    Harness h;
    std::stop_source stop;
    int pauses = 0;
    h.during_sleep = [&] {
      if (++pauses == stop_in_pause) stop.request_stop();
    };
    h.make().run(stop.get_token());
    EXPECT_EQ(pauses, stop_in_pause);
    EXPECT_EQ(h.records.size(), static_cast<std::size_t>(stop_in_pause - 1));
    EXPECT_EQ(std::count(h.log.begin(), h.log.end(), "refresh list"), stop_in_pause - 1);
  }
}

// Without an injected pause the sampler waits on the clock, and a stop wakes it at once: a run
// with an hour's interval ends as soon as it is asked to. The thread owns all it uses, so a pause
// that ignored the stop fails the test here instead of hanging it.
TEST(MetricsSampler, StopWakesTheRealPause) {
  std::stop_source stop;
  std::promise<void> created, ended;
  auto created_future = created.get_future(), ended_future = ended.get_future();
  std::thread([token = stop.get_token(), created = std::move(created),
               ended = std::move(ended)]() mutable {
    auto log = std::make_shared<std::vector<std::string>>();
    SamplerDeps deps;
    deps.interval = std::chrono::hours(1);
    deps.make_system = [log, &created]() -> std::unique_ptr<sysinfo::System> {
      created.set_value();
      return std::make_unique<FakeSystem>(*log);
    };
    deps.emit = [](std::string_view, const std::string&) { return true; };
    MetricsSampler(std::move(deps)).run(token);
    ended.set_value();
  }).detach();
  ASSERT_EQ(created_future.wait_for(60s), std::future_status::ready);
  stop.request_stop();
  EXPECT_EQ(ended_future.wait_for(60s), std::future_status::ready) << "the pause ignored the stop";
}

TEST(MetricsSampler, RecordFollowsTheProcessTable) {
  Harness h;
  MetricsSampler sampler = h.make();
  sampler.start();
  h.system->figures.processes = {process(1, "a", 0, 0), process(2, "b", 0, 0)};
  sampler.run_cycle();
  h.system->figures.processes = {process(1, "a", 0, 0), process(3, "c", 0, 0)};
  sampler.run_cycle();
  h.system->figures.processes = {};
  sampler.run_cycle();
  const auto pids = [&](std::size_t i) {
    std::vector<std::uint32_t> out;
    for (const auto& p : h.records[i]["all_processes"]) out.push_back(p["pid"]);
    return out;
  };
  EXPECT_EQ(pids(0), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(pids(1), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_TRUE(pids(2).empty());
}

// Each cycle reads and sends as much of the process table as is asked for before it: the counts
// alone come from the facility's own count, not from a reading of every process. A list wanted
// after a cycle that read no process comes from a fresh reading: shares over the time since
// would show what the machine did then, not now.
TEST(MetricsSampler, ProcessDemandChoosesWhatIsReadAndSent) {
  using enum ProcessDemand;
  const std::vector<std::string> listed = {"sleep 2000000000", "refresh list", "clock",
                                           "metrics-update"};
  // A record without the list is for the histories alone: never a metrics-update.
  const std::vector<std::string> counted = {"sleep 2000000000", "refresh count", "clock",
                                            "metrics-history"};
  const std::vector<std::string> unread = {"sleep 2000000000", "refresh none", "clock",
                                           "metrics-history"};
  const std::vector<std::string> fresh = {"sleep 2000000000", "refresh list alone", "clock",
                                          "sleep 500000000",  "refresh list",       "clock",
                                          "metrics-update"};
  // The list holds 2 processes with 7 threads; the facility counts 5 and 11.
  const struct {
    ProcessDemand demand;
    const std::vector<std::string>& log;
    bool listed;
    std::optional<int> processes, threads;
  } cycles[] = {
      {list, listed, true, 2, 7},  // the creation's reading is one pause old
      {list, listed, true, 2, 7},     {count, counted, false, 5, 11},
      {list, fresh, true, 2, 7},  // the count read no process
      {none, unread, false, {}, {}},  {none, unread, false, {}, {}},
      {count, counted, false, 5, 11}, {none, unread, false, {}, {}},
      {list, fresh, true, 2, 7},      {list, listed, true, 2, 7},
      {none, unread, false, {}, {}},
  };
  Harness h;
  std::size_t next = 0;
  h.request = [&] { return sysinfo::Request{.processes = cycles[next].demand}; };
  MetricsSampler sampler = h.make();
  sampler.start();
  h.system->figures.processes = {process(1, "a", 1, 1), process(2, "b", 2, 2)};
  h.system->figures.processes[0].threads = 3;
  h.system->figures.processes[1].threads = 4;
  h.system->counts = sysinfo::ProcessCounts{.processes = 5, .threads = 11};
  const auto figure = [](std::optional<int> n) {
    return n ? nlohmann::ordered_json(*n) : nlohmann::ordered_json(nullptr);
  };
  for (; next < std::size(cycles); ++next) {
    const auto& c = cycles[next];
    h.log.clear();
    sampler.run_cycle();
    EXPECT_EQ(h.log, c.log) << "cycle " << next;
    const auto& record = h.records.back();
    EXPECT_EQ(record["all_processes"].is_array(), c.listed) << "cycle " << next;
    EXPECT_EQ(record["all_processes"].is_null(), !c.listed) << "cycle " << next;
    if (c.listed) {
      EXPECT_EQ(record["all_processes"].size(), 2u) << "cycle " << next;
    }
    EXPECT_EQ(record["process_count"], figure(c.processes)) << "cycle " << next;
    EXPECT_EQ(record["thread_count"], figure(c.threads)) << "cycle " << next;
  }
}

// The processes' I/O counters newly wanted (Processes opened) take a fresh reading too: their
// rates need two readings, and the view's first list should not wait a whole cycle for them.
// Wanted from the first cycle on, they owe nothing.
TEST(MetricsSampler, IoNewlyWantedTakesAFreshReading) {
  const std::vector<std::string> plain = {"sleep 2000000000", "refresh list", "clock",
                                          "metrics-update"};
  const std::vector<std::string> with_io = {"sleep 2000000000", "refresh list io", "clock",
                                            "metrics-update"};
  const std::vector<std::string> fresh = {"sleep 2000000000", "refresh list io alone", "clock",
                                          "sleep 500000000",  "refresh list io",       "clock",
                                          "metrics-update"};
  const struct {
    const char* what;
    std::vector<bool> io_wanted;
    std::vector<const std::vector<std::string>*> logs;
  } cases[] = {
      {"from the start", {true, true}, {&with_io, &with_io}},
      {"opened later", {false, true, true}, {&plain, &fresh, &with_io}},
      {"left and opened again", {true, false, true}, {&with_io, &plain, &fresh}},
  };
  for (const auto& c : cases) {
    Harness h;
    std::size_t next = 0;
    h.request = [&] { return sysinfo::Request{.process_io = c.io_wanted[next]}; };
    MetricsSampler sampler = h.make();
    sampler.start();
    for (; next < c.io_wanted.size(); ++next) {
      h.log.clear();
      sampler.run_cycle();
      EXPECT_EQ(h.log, *c.logs[next]) << c.what << ", cycle " << next;
    }
  }
}

// A list after a fresh reading has the processes' byte steps of the half second since that
// reading, so their rates are over that half second, not over the whole cycle; the machine's own
// rates stay over the cycle.
TEST(MetricsSampler, RatesOfAFreshReadingAreOverItsOwnSpan) {
  Harness h;
  std::vector<ProcessDemand> demands = {ProcessDemand::none, ProcessDemand::list,
                                        ProcessDemand::list};
  std::size_t next = 0;
  h.request = [&] { return sysinfo::Request{.processes = demands[next]}; };
  h.cycle_durations = {2s, 2s, 500ms, 2s};
  MetricsSampler sampler = h.make();
  sampler.start();
  h.system->figures.processes = {process(1, "a", 0, 0)};
  h.system->figures.processes[0].disk_bytes = 1'000'000;
  h.system->io_steps = {
      {.disk_read = 4'000'000}, {.disk_read = 9'000'000}, {.disk_read = 13'000'000}};
  for (; next < demands.size(); ++next) sampler.run_cycle();
  ASSERT_EQ(h.records.size(), 3u);
  EXPECT_EQ(h.records[1]["all_processes"][0]["disk_speed"], 2'000'000) << "1 MB over 0.5 s";
  EXPECT_EQ(h.records[1]["disk_read_speed"], 2'000'000) << "5 MB over the cycle's 2.5 s";
  EXPECT_EQ(h.records[2]["all_processes"][0]["disk_speed"], 500'000) << "1 MB over 2 s";
  EXPECT_EQ(h.records[2]["disk_read_speed"], 2'000'000);
}

// A system that cannot count (no listing) gives null counts, never zeros that read as a figure.
TEST(MetricsSampler, CountsTheSystemCannotGiveAreNull) {
  Harness h;
  h.request = [] { return sysinfo::Request{.processes = ProcessDemand::count}; };
  MetricsSampler sampler = h.make();
  sampler.start();
  h.system->figures.processes = {process(1, "a", 1, 1)};
  sampler.run_cycle();
  ASSERT_EQ(h.records.size(), 1u);
  EXPECT_TRUE(h.records[0]["process_count"].is_null());
  EXPECT_TRUE(h.records[0]["thread_count"].is_null());
  EXPECT_TRUE(h.records[0]["all_processes"].is_null());
}

// A notice ends a real pause at once, and one given while no pause runs ends the next: a
// change the shell hears between two cycles is not lost.
TEST(Wakeup, ANoticeEndsThePauseAndIsUsedOnce) {
  Wakeup wakeup;
  std::stop_source stop;
  wakeup.notify();
  EXPECT_TRUE(wakeup.wait(stop.get_token(), std::chrono::hours(1)));
  EXPECT_FALSE(wakeup.wait(stop.get_token(), 1ms)) << "the notice was used up";
  std::thread notifier([&wakeup] {
    std::this_thread::sleep_for(20ms);
    wakeup.notify();
  });
  EXPECT_TRUE(wakeup.wait(stop.get_token(), std::chrono::hours(1)));
  notifier.join();
  stop.request_stop();
  EXPECT_FALSE(wakeup.wait(stop.get_token(), std::chrono::hours(1)));
}

TEST(MetricsSampler, TheShownViewChoosesTheRequestBeforeEachCycle) {
  Harness h;
  std::vector<sysinfo::Request> wanted = {{.process_io = true}, {.processor_speed = true}};
  // A sampler built with a request source asks it once per cycle, before any refresh.
  SamplerDeps deps;
  deps.make_system = [&h] {
    auto s = std::make_unique<FakeSystem>(h.log);
    h.system = s.get();
    return s;
  };
  deps.sleep = [](std::chrono::nanoseconds) {};
  deps.request = [&wanted] {
    const sysinfo::Request d = wanted.front();
    wanted.erase(wanted.begin());
    return d;
  };
  MetricsSampler following(std::move(deps));
  following.start();
  h.log.clear();
  following.run_cycle();
  following.run_cycle();
  const std::vector<std::string> expected = {"refresh list io", "refresh list speed"};
  EXPECT_EQ(h.log, expected);
}

TEST(MetricsSampler, LaterFiguresOfTheRecord) {
  std::vector<std::string> log;
  FakeSystem system(log);
  system.figures.processor_usages = {50.0f, 25.0f};
  system.figures.processor_speed = 2596120000;
  system.figures.uptime_seconds = 86400;
  system.figures.memory = {.committed = 7, .cached = 6, .swap_total = 5, .swap_used = 4};
  system.facts = {.model = "M", .logical = 0, .sockets = 2, .cores = 8, .base_hz = 2100000000};
  system.figures.processes = {process(1, "a", 0, 0), process(2, "b", 0, 0), process(3, "c", 0, 0)};
  system.figures.processes[0].threads = 3;
  system.figures.processes[0].disk_bytes = 64 * 1048576;
  system.figures.processes[1].state = sysinfo::ProcessState::zombie;
  system.figures.processes[1].threads = 1;
  system.figures.processes[2].state = sysinfo::ProcessState::disk_wait;
  system.figures.processes[2].disk_bytes = 0;
  system.figures.processes[2].ppid = 1;
  system.figures.processes[2].owner = "ada";
  const SystemMetrics m = MetricsSampler::build_record(system, {}, 2.0);
  EXPECT_EQ(m.cpu_usages, (std::vector<float>{50.0f, 25.0f}));
  EXPECT_EQ(m.cpu_speed, 2596120000u);
  EXPECT_EQ(m.uptime, 86400u);
  EXPECT_EQ(m.thread_count, 4u);
  EXPECT_EQ(m.ram_committed, 7u);
  EXPECT_EQ(m.swap_used, 4u);
  EXPECT_EQ(m.cpu_model, "M");
  EXPECT_EQ(m.cpu_logical, 2u);  // no count among the facts: the processors measured
  EXPECT_EQ(m.cpu_sockets, 2u);
  EXPECT_EQ(m.cpu_base_speed, 2100000000u);
  // Bytes over the interval; unknown stays unknown rather than 0.
  EXPECT_EQ(m.all_processes[0].disk_speed, 32u * 1048576);
  EXPECT_EQ(m.all_processes[1].disk_speed, std::nullopt);
  EXPECT_EQ(m.all_processes[2].disk_speed, 0u);
  EXPECT_EQ(m.all_processes[0].state, "running");
  EXPECT_EQ(m.all_processes[1].state, "zombie");
  EXPECT_EQ(m.all_processes[2].state, "disk_wait");
  EXPECT_EQ(m.all_processes[2].ppid, 1u);
  EXPECT_EQ(m.all_processes[2].user, "ada");
  EXPECT_EQ(m.all_processes[0].ppid, 0u);
  EXPECT_EQ(m.all_processes[0].user, "");
}

// The sampler writes each record over the last one; whatever the last one held, the text is that
// of a record built afresh: no figure, list entry or device of a busier cycle stays behind.
TEST(MetricsSampler, ARecordWrittenOverAnotherIsTheRecordBuiltAfresh) {
  std::vector<std::string> log;
  FakeSystem busy(log);
  busy.figures.processor_usages = {50.0f, 25.0f, 10.0f};
  busy.figures.processor_speed = 2596120000;
  busy.figures.uptime_seconds = 86400;
  busy.figures.memory = {.committed = 7, .cached = 6, .swap_total = 5, .swap_used = 4};
  busy.facts.model = "a rather long processor model name";
  busy.facts.logical = 3;
  busy.facts.sockets = 1;
  busy.figures.processes = {process(1, "a", 1, 1), process(2, "b", 2, 2), process(3, "c", 3, 3)};
  busy.figures.processes[2].disk_bytes = 4096;
  busy.figures.disks.resize(1);
  busy.figures.disks[0].name = "sda";
  busy.figures.disks[0].read_bytes = 1;
  busy.figures.disks[0].capacity = 9;
  busy.figures.interfaces.resize(1);
  busy.figures.interfaces[0].name = "eth0";
  busy.figures.interfaces[0].ipv4 = "10.0.0.1";
  busy.figures.gpus.resize(1);
  busy.figures.gpus[0].name = "G";
  FakeSystem quiet(log);
  quiet.figures.processes = {process(9, "z", 0, 0)};
  const struct {
    const FakeSystem& before;
    const FakeSystem& now;
    ProcessDemand demand;
  } cases[] = {
      {busy, quiet, ProcessDemand::list},
      {busy, quiet, ProcessDemand::none},
      {quiet, busy, ProcessDemand::list},
      {busy, busy, ProcessDemand::count},
  };
  for (const auto& c : cases) {
    SystemMetrics record;
    MetricsSampler::build_record_into(record, c.before, {.net_rx = 5}, 2.0);
    record.process_count = 77;  // set by the cycle after the build, as a count is
    record.sampled_at = 123;
    MetricsSampler::build_record_into(record, c.now, {}, 1.0, c.demand, 1.0);
    EXPECT_EQ(to_json(record), to_json(MetricsSampler::build_record(c.now, {}, 1.0, c.demand, 1.0)))
        << static_cast<int>(c.demand);
  }
}

TEST(MetricsSampler, DeviceRatesAreTheirStepsOverTheInterval) {
  std::vector<std::string> log;
  FakeSystem system(log);
  system.figures.disks = {{.name = "sda",
                           .model = "M",
                           .read_bytes = 4096,
                           .written_bytes = 3,
                           .busy_ms = 500,
                           .capacity = 7},
                          sysinfo::Disk{}};
  system.figures.disks[1].busy_ms = 2600;
  system.figures.interfaces = {{.name = "wlan0",
                                .kind = sysinfo::NetworkKind::wireless,
                                .received_bytes = 1000,
                                .sent_bytes = 1,
                                .ipv4 = "10.0.0.2",
                                .ipv6 = "",
                                .link_speed = 54000000},
                               sysinfo::NetworkInterface{}};
  system.figures.interfaces[1].kind = sysinfo::NetworkKind::tunnel;
  system.figures.gpus = {{.name = "G", .load = 5.0f, .memory_used = 1, .memory_total = 2}};
  const SystemMetrics m = MetricsSampler::build_record(system, {}, 0.0, ProcessDemand::none, 2.0);
  ASSERT_EQ(m.disks.size(), 2u);
  EXPECT_EQ(m.disks[0].name, "sda");
  EXPECT_EQ(m.disks[0].read_speed, 2048u);
  EXPECT_EQ(m.disks[0].write_speed, 1u);  // truncated, as every rate
  EXPECT_EQ(m.disks[0].busy, 25.0f);
  EXPECT_EQ(m.disks[0].capacity, 7u);
  EXPECT_EQ(m.disks[1].busy, 100.0f);  // the kernel's clock a little ahead of ours
  ASSERT_EQ(m.interfaces.size(), 2u);
  EXPECT_EQ(m.interfaces[0].kind, "wireless");
  EXPECT_EQ(m.interfaces[0].rx_speed, 500u);
  EXPECT_EQ(m.interfaces[0].tx_speed, 0u);
  EXPECT_EQ(m.interfaces[0].ipv4, "10.0.0.2");
  EXPECT_EQ(m.interfaces[0].link_speed, 54000000u);
  EXPECT_EQ(m.interfaces[1].kind, "tunnel");
  ASSERT_EQ(m.gpus.size(), 1u);
  EXPECT_EQ(m.gpus[0].load, 5.0f);
  // No interval yet: no rate, no share.
  const SystemMetrics first = MetricsSampler::build_record(system, {}, 0.0, ProcessDemand::none);
  EXPECT_EQ(first.disks[0].read_speed, 0u);
  EXPECT_EQ(first.disks[0].busy, 0.0f);
}

// Each sensor and battery with its words and figures, and the mains flag as the system says it.
TEST(MetricsSampler, SensorsAndBatteriesAsTheFacilityReadThem) {
  std::vector<std::string> log;
  FakeSystem system(log);
  system.figures.sensors = {
      {"coretemp", "coretemp.0", "Core 0", sysinfo::SensorKind::temperature, 49.5, 100.0, 105.0},
      {"thinkpad", "", "fan1", sysinfo::SensorKind::fan, std::nullopt, std::nullopt, std::nullopt},
      {"amdgpu", "0000:03:00.0", "vddgfx", sysinfo::SensorKind::voltage, 1.1, {}, {}}};
  system.figures.power.batteries = {{.name = "BAT0",
                                     .charge = 76.0,
                                     .state = sysinfo::BatteryState::not_charging,
                                     .power = 0.0,
                                     .health = 87.5,
                                     .cycle_count = 112}};
  system.figures.power.mains_power = true;
  const SystemMetrics m = MetricsSampler::build_record(system, {});
  ASSERT_EQ(m.sensors.size(), 3u);
  EXPECT_EQ(m.sensors[0].chip, "coretemp");
  EXPECT_EQ(m.sensors[0].device, "coretemp.0");
  EXPECT_EQ(m.sensors[0].label, "Core 0");
  EXPECT_EQ(m.sensors[0].kind, "temperature");
  EXPECT_EQ(m.sensors[0].value, 49.5f);
  EXPECT_EQ(m.sensors[0].high, 100.0f);
  EXPECT_EQ(m.sensors[0].critical, 105.0f);
  EXPECT_EQ(m.sensors[1].kind, "fan");
  EXPECT_EQ(m.sensors[1].value, std::nullopt);
  EXPECT_EQ(m.sensors[2].kind, "voltage");
  EXPECT_EQ(m.sensors[2].value, 1.1f);
  ASSERT_EQ(m.batteries.size(), 1u);
  EXPECT_EQ(m.batteries[0].name, "BAT0");
  EXPECT_EQ(m.batteries[0].state, "not_charging");
  EXPECT_EQ(m.batteries[0].charge, 76.0f);
  EXPECT_EQ(m.batteries[0].power, 0.0f);  // a rate of 0 is a figure, not an unknown
  EXPECT_EQ(m.batteries[0].time_to_empty, std::nullopt);
  EXPECT_EQ(m.batteries[0].health, 87.5f);
  EXPECT_EQ(m.batteries[0].cycle_count, 112u);
  EXPECT_EQ(m.mains_power, true);
  system.figures.power = {};
  EXPECT_EQ(MetricsSampler::build_record(system, {}).mains_power, std::nullopt);
}

// The filesystems are read on a cycle that asks, at most once in the span, and every record
// between carries the last list.
TEST(MetricsSampler, FilesystemsAtMostOnceASpanAndTheLastListInEachRecord) {
  Harness h;
  bool shown = true;
  h.request = [&] { return sysinfo::Request{.filesystems = shown}; };
  h.cycle_durations.assign(12, 2s);
  MetricsSampler sampler = h.make();
  sampler.start();
  h.system->figures.filesystems = {{"/dev/sda1", "ext4", "/", 1000, 300, 200, false, 10, 5}};
  std::vector<bool> read;
  for (int cycle = 0; cycle < 12; ++cycle) {
    if (cycle == 7) shown = false;  // the view shows them no more
    if (cycle == 9) shown = true;   // and again 8 s after the last reading: that list will do
    const std::size_t before = h.log.size();
    sampler.run_cycle();
    read.push_back(std::any_of(h.log.begin() + before, h.log.end(),
                               [](const std::string& e) { return e.ends_with(" filesystems"); }));
  }
  EXPECT_EQ(read, (std::vector<bool>{true, false, false, false, false, true, false, false, false,
                                     false, true, false}));
  for (const auto& record : h.records) {
    ASSERT_EQ(record["filesystems"].size(), 1u);
    EXPECT_EQ(record["filesystems"][0]["mount_point"], "/");
    EXPECT_EQ(record["filesystems"][0]["used"], 700);  // the superuser's reserve is used too
    EXPECT_EQ(record["filesystems"][0]["available"], 200);
  }
}

TEST(MetricsSampler, AvailableAboveTotalNeverWrapsUsedMemory) {
  std::vector<std::string> log;
  FakeSystem system(log);
  system.figures.total_memory = 1000;
  system.figures.available_memory = 1500;
  const SystemMetrics m = MetricsSampler::build_record(system, {});
  EXPECT_EQ(m.ram_available, 1000u);
  EXPECT_EQ(m.ram_used, 0u);
}

}  // namespace
}  // namespace halvix::monitor
