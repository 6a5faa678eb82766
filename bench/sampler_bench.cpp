// The cost of one sampler cycle on the live /proc against what a plain reader of the process
// table pays: listing /proc and one open/read/close of every /proc/<pid>/stat. The Processes
// view's cycle also reads every process's I/O counters; its floor reads every /proc/<pid>/io
// besides. The sampler keeps those files open between cycles, so its ratios sit below 1; the
// held floors, which keep every file open as well, are what it is measured against.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/shown_view.hpp"
#include "median_reporter.hpp"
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

// What a reader that keeps every file open pays: each /proc/<pid>/stat (and io) is opened once,
// then every cycle lists /proc and reads each held file again from its start.
void held_floor(benchmark::State& state, bool with_io) {
  DIR* dir = ::opendir("/proc");
  const int dir_fd = ::dirfd(dir);
  std::vector<int> files;
  bool full = false;
  char path[40];
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    for (const char* leaf : {"stat", "io"}) {
      if (!with_io && leaf[0] == 'i') continue;
      std::snprintf(path, sizeof path, "%.20s/%s", e->d_name, leaf);
      const int fd = ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC);
      if (fd >= 0) files.push_back(fd);
      full = full || (fd < 0 && errno == EMFILE);
    }
  }
  // Holding only some of them, it would be no floor.
  if (full) state.SkipWithError("the limit of open files is below the files to hold");
  char buf[4096];
  std::size_t listed = 0;
  for (auto _ : state) {
    ::rewinddir(dir);
    listed = 0;
    while (const dirent* e = ::readdir(dir))
      if (e->d_name[0] >= '1' && e->d_name[0] <= '9') ++listed;
    for (const int fd : files) benchmark::DoNotOptimize(::pread(fd, buf, sizeof buf, 0));
  }
  for (const int fd : files) ::close(fd);
  ::closedir(dir);
  state.counters["processes"] = static_cast<double>(listed);
  state.counters["files"] = static_cast<double>(files.size());
}

void BM_HeldFloor(benchmark::State& state) { held_floor(state, false); }
BENCHMARK(BM_HeldFloor)->Unit(benchmark::kMicrosecond);

void BM_HeldIoFloor(benchmark::State& state) { held_floor(state, true); }
BENCHMARK(BM_HeldIoFloor)->Unit(benchmark::kMicrosecond);

// One cycle with the costly figures and the part of the process table that a view asks for.
void sample_cycle(benchmark::State& state, halvix::sysinfo::Request request) {
  std::size_t bytes = 0;
  halvix::monitor::SamplerDeps deps;
  deps.request = [request] { return request; };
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

// Every process listed, none of the costly figures: what any full list costs.
void BM_SampleCycle(benchmark::State& state) { sample_cycle(state, {}); }
BENCHMARK(BM_SampleCycle)->Unit(benchmark::kMicrosecond);

// halvix-sample printing records: every figure, the costly ones included.
void BM_SamplePrintCycle(benchmark::State& state) {
  sample_cycle(state, {.processor_speed = true, .process_io = true});
}
BENCHMARK(BM_SamplePrintCycle)->Unit(benchmark::kMicrosecond);

// The window's cycles, each with what the window reads for its view, as the page reports it.
void view_cycle(benchmark::State& state, const char* view, bool shown = true) {
  halvix::app::ShownView window;
  window.command({{"view", view}, {"shown", shown}});
  sample_cycle(state, window.request());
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
  m.ram_available = 20ull << 30;
  m.ram_used = m.ram_total - m.ram_available;
  std::vector<std::string> names;  // where the record's names are kept
  names.reserve(1000);
  for (std::uint32_t i = 0; i < 1000; ++i) {
    halvix::monitor::ProcessInfo& p = m.all_processes.emplace_back();
    p.pid = i + 1;
    p.name = names.emplace_back("process-name-" + std::to_string(i));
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // As halvix and halvix-sample do at start; the limit in force decides how many files are held.
  rlimit given{};
  ::getrlimit(RLIMIT_NOFILE, &given);
  halvix::sysinfo::raise_open_file_limit();
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  std::printf("open files: soft limit %llu (given %llu), hard %llu\n",
              static_cast<unsigned long long>(files.rlim_cur),
              static_cast<unsigned long long>(given.rlim_cur),
              static_cast<unsigned long long>(files.rlim_max));
  halvix::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double floor = reporter.time("BM_ProcFloor");
  const double io_floor = reporter.time("BM_ProcIoFloor");
  const double held_floor = reporter.time("BM_HeldFloor");
  const double held_io_floor = reporter.time("BM_HeldIoFloor");
  const double cycle = reporter.time("BM_SampleCycle");
  const double print_cycle = reporter.time("BM_SamplePrintCycle");
  const double processes_cycle = reporter.time("BM_ProcessesViewCycle");
  const double resources_cycle = reporter.time("BM_ResourcesViewCycle");
  const double dashboard_cycle = reporter.time("BM_DashboardViewCycle");
  const auto ratio = [](const char* name, double time, double against) {
    if (time > 0.0 && against > 0.0) std::printf("%s ratio: %.2f\n", name, time / against);
  };
  ratio("dashboard-view-cycle/proc-floor", dashboard_cycle, floor);
  ratio("resources-view-cycle/proc-floor", resources_cycle, floor);
  ratio("processes-view-cycle/proc-io-floor", processes_cycle, io_floor);
  ratio("sample-print-cycle/proc-io-floor", print_cycle, io_floor);
  // Against a reader that holds every file open too: what the held files leave to gain.
  ratio("sample-cycle/held-floor", cycle, held_floor);
  ratio("processes-view-cycle/held-io-floor", processes_cycle, held_io_floor);
  ratio("sample-print-cycle/held-io-floor", print_cycle, held_io_floor);
  // The sensors and power supplies are read in every cycle: a laptop's take at most 5 % of the
  // Dashboard's.
  if (const double sensors = reporter.time("BM_SensorsAndPowerLaptop");
      sensors > 0.0 && dashboard_cycle > 0.0)
    std::printf("sensors-and-power-laptop/dashboard-view-cycle ratio: %.3f\n",
                sensors / dashboard_cycle);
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
