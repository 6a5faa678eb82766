// The cost of one sampler cycle on the live /proc against the floor that any reader of the
// process table pays: listing /proc and one open/read/close of every /proc/<pid>/stat.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "monitor/metrics_sampler.hpp"

namespace {

void BM_ProcFloor(benchmark::State& state) {
  DIR* dir = ::opendir("/proc");
  const int dir_fd = ::dirfd(dir);
  char path[32];
  char buf[4096];
  std::size_t files = 0;
  for (auto _ : state) {
    ::rewinddir(dir);
    files = 0;
    while (const dirent* e = ::readdir(dir)) {
      if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
      std::snprintf(path, sizeof path, "%.20s/stat", e->d_name);
      const int fd = ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      benchmark::DoNotOptimize(::read(fd, buf, sizeof buf));
      ::close(fd);
      ++files;
    }
  }
  ::closedir(dir);
  state.counters["processes"] = static_cast<double>(files);
}
BENCHMARK(BM_ProcFloor)->Unit(benchmark::kMicrosecond);

void BM_SampleCycle(benchmark::State& state) {
  std::size_t bytes = 0;
  halvix::monitor::SamplerDeps deps;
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
BENCHMARK(BM_SampleCycle)->Unit(benchmark::kMicrosecond);

void BM_JsonWrite1000(benchmark::State& state) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> share(0.0f, 400.0f);
  halvix::monitor::SystemMetrics m;
  m.cpu_usage = 37.5f;
  m.ram_total = 32ull << 30;
  m.ram_free = 20ull << 30;
  m.ram_used = m.ram_total - m.ram_free;
  for (std::uint32_t i = 0; i < 1000; ++i) {
    m.all_processes.push_back({i + 1, "process-name-" + std::to_string(i),
                               i % 3 == 0 ? 0.0f : share(random), (random() % 4096) * 4096ull});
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
  const double cycle = reporter.time("BM_SampleCycle");
  if (floor <= 0.0 || cycle <= 0.0) {
    std::fprintf(stderr, "sample-cycle/proc-floor ratio: not measured (filtered out?)\n");
    return 1;
  }
  // The metrics text is rendered once per sample (halvix-sample --listen); it must stay a small
  // part of the cycle.
  if (const double render = reporter.time("BM_RenderMetricsTop10"); render > 0.0)
    std::printf("metrics-render/sample-cycle ratio: %.4f\n", render / cycle);
  std::printf("sample-cycle/proc-floor ratio: %.2f\n", cycle / floor);
  return 0;
}
