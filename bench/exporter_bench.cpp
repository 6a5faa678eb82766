// The metrics text against the cycle it comes from: rendering one live sample (with and without
// the busiest processes), and copying the record, which rendering at scrape time would need
// once per sample to hand the figures from the sampler to the HTTP thread.
#include <benchmark/benchmark.h>

#include "exporter/exposition.hpp"
#include "monitor/metrics_sampler.hpp"

namespace {

// The names stay the facility's, so the sampler is kept with its sample.
struct LiveSample {
  halvix::monitor::MetricsSampler sampler{[this] {
    halvix::monitor::SamplerDeps deps;
    deps.sleep = [](std::chrono::nanoseconds) {};
    deps.on_sample = [this](const halvix::monitor::SystemMetrics& s) { record = s; };
    return deps;
  }()};
  halvix::monitor::SystemMetrics record;

  LiveSample() {
    sampler.start();
    sampler.run_cycle();
  }
};

const LiveSample& live() {
  static const LiveSample sample;
  return sample;
}

void render(benchmark::State& state, std::size_t top) {
  const LiveSample& s = live();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = halvix::exporter::render_metrics(s.record, top);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["processes"] = static_cast<double>(s.record.all_processes.size());
}

void BM_RenderMetrics(benchmark::State& state) { render(state, 0); }
BENCHMARK(BM_RenderMetrics)->Unit(benchmark::kMicrosecond);
void BM_RenderMetricsTop10(benchmark::State& state) { render(state, 10); }
BENCHMARK(BM_RenderMetricsTop10)->Unit(benchmark::kMicrosecond);

void BM_CopyRecord(benchmark::State& state) {
  const LiveSample& s = live();
  for (auto _ : state) {
    halvix::monitor::SystemMetrics copy = s.record;
    benchmark::DoNotOptimize(copy.all_processes.data());
  }
}
BENCHMARK(BM_CopyRecord)->Unit(benchmark::kMicrosecond);

}  // namespace
