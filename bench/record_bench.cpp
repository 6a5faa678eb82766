// The record path alone, at 300, 1,000 and 3,000 processes: a facility's listing of that size
// becomes the record and its JSON text, written over the last cycle's as the window's sampler
// does. Beside it, what a parse of that text costs (the check the window no longer makes on its
// own records) and a plain copy of it (its hand-over to the UI thread, which stays). Ratios of the
// medians within the run: the path's growth from 300 processes, and its parts against each other.
#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "median_reporter.hpp"
#include "monitor/metrics_sampler.hpp"

namespace {

using halvix::monitor::MetricsSampler;
using halvix::monitor::SystemMetrics;

constexpr int kSizes[] = {300, 1000, 3000};

// A desktop's listing: names of the lengths a desktop's processes have, a few owners, most
// processes idle, a quarter without I/O counters.
class ListingSystem final : public halvix::sysinfo::System {
 public:
  explicit ListingSystem(int processes) {
    std::mt19937 random(11);
    static const char* const kNames[] = {
        "bash", "kworker/3:1-events", "Web Content", "systemd-journald", "python3 -m http.server",
        "sleep"};
    static const char* const kOwners[] = {"root", "ada", "systemd-resolve"};
    readings_.processor_usages.assign(16, 7.5f);
    readings_.disks.resize(1);
    readings_.disks[0].name = "nvme0n1";
    readings_.interfaces.resize(1);
    readings_.interfaces[0].name = "enp3s0";
    for (int i = 0; i < processes; ++i) {
      halvix::sysinfo::Process& p = readings_.processes.emplace_back();
      p.pid = static_cast<std::uint32_t>(100 + i);
      p.ppid = static_cast<std::uint32_t>(1 + i / 4);
      p.name = std::string(kNames[random() % std::size(kNames)]) + " " + std::to_string(i);
      p.owner = kOwners[random() % std::size(kOwners)];
      p.cpu = random() % 5 == 0 ? static_cast<float>(random() % 4000) / 10.0f : 0.0f;
      p.memory = (random() % 65536) * 4096ull;
      p.start_time = 1000 + static_cast<std::uint64_t>(i);
      p.state = random() % 40 == 0 ? halvix::sysinfo::ProcessState::running
                                   : halvix::sysinfo::ProcessState::sleeping;
      p.threads = 1 + static_cast<std::uint32_t>(random() % 12);
      if (i % 4 != 0) p.disk_bytes = (random() % 1024) * 4096ull;
    }
  }
  void read(const halvix::sysinfo::Request&) override {}
};

// Build and write, over the last cycle's record and text.
void BM_RecordPath(benchmark::State& state) {
  const ListingSystem system(static_cast<int>(state.range(0)));
  SystemMetrics record;
  std::string text;
  for (auto _ : state) {
    MetricsSampler::build_record_into(record, system, {}, 2.0);
    text.clear();
    halvix::monitor::append_json(text, record);
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["json_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_RecordPath)
    ->ArgName("processes")
    ->Arg(300)
    ->Arg(1000)
    ->Arg(3000)
    ->Unit(benchmark::kMicrosecond);

std::string record_text(int processes) {
  return halvix::monitor::to_json(MetricsSampler::build_record(ListingSystem(processes), {}, 2.0));
}

// A full parse of the same text.
void BM_RecordParse(benchmark::State& state) {
  const std::string text = record_text(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::accept(text));
}
BENCHMARK(BM_RecordParse)
    ->ArgName("processes")
    ->Arg(300)
    ->Arg(1000)
    ->Arg(3000)
    ->Unit(benchmark::kMicrosecond);

// One copy of the text into a fresh string, as its hand-over to the UI thread makes.
void BM_RecordCopy(benchmark::State& state) {
  const std::string text = record_text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string copy = text;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_RecordCopy)
    ->ArgName("processes")
    ->Arg(300)
    ->Arg(1000)
    ->Arg(3000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  halvix::bench::MedianReporter reporter;
  const auto time = [&](const std::string& name, int processes) {
    return reporter.time(name + "/processes:" + std::to_string(processes));
  };
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto ratio = [](const std::string& name, double time, double against) {
    if (time > 0.0 && against > 0.0) std::printf("%s ratio: %.2f\n", name.c_str(), time / against);
  };
  const double smallest = time("BM_RecordPath", kSizes[0]);
  for (const int size : kSizes) {
    const std::string at = std::to_string(size);
    const double path = time("BM_RecordPath", size);
    // Grows with the processes, no faster: about size/300 at each size.
    if (size != kSizes[0]) ratio("record-path-" + at + "/record-path-300", path, smallest);
    ratio("record-parse-" + at + "/record-path-" + at, time("BM_RecordParse", size), path);
    ratio("record-copy-" + at + "/record-path-" + at, time("BM_RecordCopy", size), path);
  }
  if (smallest <= 0.0) {
    std::fprintf(stderr, "record-path ratios: not measured (filtered out?)\n");
    return 1;
  }
  return 0;
}
