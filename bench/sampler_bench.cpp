// The cost of one sampler cycle on the live /proc against what a plain reader of the process
// table pays: listing /proc and one open/read/close of every /proc/<pid>/stat. The Processes
// view's cycle also reads every process's I/O counters; its floor reads every /proc/<pid>/io
// besides. The sampler keeps those files open between cycles, so its ratios sit below 1.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "app/shown_view.hpp"
#include "monitor/metrics_sampler.hpp"

namespace {

bool read_one(int dir_fd, const char* pid, const char* leaf, char* buf, std::size_t size) {
  char path[40];
  std::snprintf(path, sizeof path, "%.20s/%s", pid, leaf);
  const int fd = ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  benchmark::DoNotOptimize(::read(fd, buf, size));
  ::close(fd);
  return true;
}

void proc_floor(benchmark::State& state, bool with_io) {
  DIR* dir = ::opendir("/proc");
  const int dir_fd = ::dirfd(dir);
  char buf[4096];
  std::size_t files = 0;
  for (auto _ : state) {
    ::rewinddir(dir);
    files = 0;
    while (const dirent* e = ::readdir(dir)) {
      if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
      if (!read_one(dir_fd, e->d_name, "stat", buf, sizeof buf)) continue;
      if (with_io) read_one(dir_fd, e->d_name, "io", buf, sizeof buf);
      ++files;
    }
  }
  ::closedir(dir);
  state.counters["processes"] = static_cast<double>(files);
}

void BM_ProcFloor(benchmark::State& state) { proc_floor(state, false); }
BENCHMARK(BM_ProcFloor)->Unit(benchmark::kMicrosecond);

void BM_ProcIoFloor(benchmark::State& state) { proc_floor(state, true); }
BENCHMARK(BM_ProcIoFloor)->Unit(benchmark::kMicrosecond);

// One cycle with the costly figures and the part of the process table that a view asks for.
void sample_cycle(benchmark::State& state, halvix::sysinfo::Detail detail,
                  halvix::monitor::ProcessDemand processes = halvix::monitor::ProcessDemand::list) {
  std::size_t bytes = 0;
  halvix::monitor::SamplerDeps deps;
  deps.detail = [detail] { return detail; };
  deps.processes = [processes] { return processes; };
  deps.sleep = [](std::chrono::nanoseconds) {};
  deps.emit = [&bytes](std::string_view, const std::string& json) {
    bytes = json.size();
    return true;
  };
  halvix::monitor::MetricsSampler sampler(std::move(deps));
  sampler.start();
  for (auto _ : state) sampler.run_cycle();
  state.counters["json_bytes"] = static_cast<double>(bytes);
}

// halvix-sample's cycle: every process listed, none of the costly figures.
void BM_SampleCycle(benchmark::State& state) { sample_cycle(state, {}); }
BENCHMARK(BM_SampleCycle)->Unit(benchmark::kMicrosecond);

// The window's cycles, each with what the window reads for its view, as the page reports it.
void view_cycle(benchmark::State& state, const char* view, bool shown = true) {
  halvix::app::ShownView window;
  window.command({{"view", view}, {"shown", shown}});
  sample_cycle(state, window.detail(), window.processes());
}

void BM_DashboardViewCycle(benchmark::State& state) { view_cycle(state, "dashboard"); }
BENCHMARK(BM_DashboardViewCycle)->Unit(benchmark::kMicrosecond);

void BM_ResourcesViewCycle(benchmark::State& state) { view_cycle(state, "resources"); }
BENCHMARK(BM_ResourcesViewCycle)->Unit(benchmark::kMicrosecond);

void BM_ProcessesViewCycle(benchmark::State& state) { view_cycle(state, "processes"); }
BENCHMARK(BM_ProcessesViewCycle)->Unit(benchmark::kMicrosecond);

void BM_HiddenWindowCycle(benchmark::State& state) { view_cycle(state, "dashboard", false); }
BENCHMARK(BM_HiddenWindowCycle)->Unit(benchmark::kMicrosecond);

void BM_JsonWrite1000(benchmark::State& state) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> share(0.0f, 400.0f);
  halvix::monitor::SystemMetrics m;
  m.cpu_usage = 37.5f;
  m.ram_total = 32ull << 30;
  m.ram_free = 20ull << 30;
  m.ram_used = m.ram_total - m.ram_free;
  for (std::uint32_t i = 0; i < 1000; ++i) {
    halvix::monitor::ProcessInfo& p = m.all_processes.emplace_back();
    p.pid = i + 1;
    p.name = "process-name-" + std::to_string(i);
    p.cpu = i % 3 == 0 ? 0.0f : share(random);
    p.memory = (random() % 4096) * 4096ull;
    p.start_time = 1000 + i;
    p.state = i % 50 == 0 ? "running" : "sleeping";
    p.threads = 1 + i % 8;
    if (i % 4 != 0) p.disk_speed = (random() % 1024) * 4096ull;
  }
  for (auto _ : state) benchmark::DoNotOptimize(halvix::monitor::to_json(m));
}
BENCHMARK(BM_JsonWrite1000)->Unit(benchmark::kMicrosecond);

// Prints the usual table, then the ratio of the medians (or of the single runs).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) {
        auto& slot = times_[run.run_name.function_name];
        if (median || !slot.second) slot = {run.GetAdjustedRealTime(), median};
      }
    }
  }
  double time(const std::string& name) const {
    const auto it = times_.find(name);
    return it == times_.end() ? 0.0 : it->second.first;
  }

 private:
  std::map<std::string, std::pair<double, bool>> times_;  // time, taken from the median
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double floor = reporter.time("BM_ProcFloor");
  const double io_floor = reporter.time("BM_ProcIoFloor");
  const double cycle = reporter.time("BM_SampleCycle");
  const double processes_cycle = reporter.time("BM_ProcessesViewCycle");
  const double resources_cycle = reporter.time("BM_ResourcesViewCycle");
  const double dashboard_cycle = reporter.time("BM_DashboardViewCycle");
  if (floor > 0.0 && dashboard_cycle > 0.0)
    std::printf("dashboard-view-cycle/proc-floor ratio: %.2f\n", dashboard_cycle / floor);
  if (floor > 0.0 && resources_cycle > 0.0)
    std::printf("resources-view-cycle/proc-floor ratio: %.2f\n", resources_cycle / floor);
  if (io_floor > 0.0 && processes_cycle > 0.0)
    std::printf("processes-view-cycle/proc-io-floor ratio: %.2f\n", processes_cycle / io_floor);
  if (floor <= 0.0 || cycle <= 0.0) {
    std::fprintf(stderr, "sample-cycle/proc-floor ratio: not measured (filtered out?)\n");
    return 1;
  }
  // The metrics text is rendered once per sample (halvix-sample --listen); it must stay a small
  // part of the cycle.
  if (const double render = reporter.time("BM_RenderMetricsTop10"); render > 0.0)
    std::printf("metrics-render/sample-cycle ratio: %.4f\n", render / cycle);
  // Last, as bench/run.sh promises: a whole cycle, every process listed, against its floor.
  std::printf("sample-cycle/proc-floor ratio: %.2f\n", cycle / floor);
  return 0;
}
