// The endpoint's two costs per collection: reading the machine (with and without every process)
// and rendering the text of what was read.
#include <benchmark/benchmark.h>

#include "exporter/exposition.hpp"
#include "exporter/process_groups.hpp"
#include "sysinfo/linux/kernel_reader.hpp"

namespace {

using halvix::exporter::ProcessGroups;
using halvix::sysinfo::KernelReader;
using halvix::sysinfo::KernelReading;

// The reader and the reading are made once, outside the timed loop, so each pass reuses both and
// their construction is not timed.
void read(benchmark::State& state, bool processes) {
  KernelReader reader;
  KernelReading reading;
  for (auto _ : state) {
    reader.read(reading, processes);
    benchmark::DoNotOptimize(reading.stat.processors.data());
  }
  // The figure left by the last pass, not a sum over the passes.
  state.counters["processes"] = static_cast<double>(reading.processes);
}
void BM_ReadMachine(benchmark::State& state) { read(state, false); }
BENCHMARK(BM_ReadMachine)->Unit(benchmark::kMicrosecond);
void BM_ReadMachineWithProcesses(benchmark::State& state) { read(state, true); }
BENCHMARK(BM_ReadMachineWithProcesses)->Unit(benchmark::kMicrosecond);

// `top` is both switch and size: 0 reads no process list and hands the renderer a null
// `processes`, while 100 reads the list and renders the groups picked from it. Reading and
// grouping are done once, before the loop, so neither counts in the time.
void render(benchmark::State& state, std::size_t top) {
  KernelReader reader;
  KernelReading reading;
  reader.read(reading, top > 0);
  ProcessGroups groups({.top = top});
  groups.update(reading.process_list, std::chrono::steady_clock::now());
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The text is built and freed within the pass, so its allocation is part of the measured cost.
    const std::string text =
        halvix::exporter::render_metrics({.kernel = reading,
                                          .facts = reader.facts(),
                                          .os = reader.os(),
                                          .version = "bench",
                                          .processes = top > 0 ? &groups.listed() : nullptr});
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
void BM_RenderMetrics(benchmark::State& state) { render(state, 0); }
BENCHMARK(BM_RenderMetrics)->Unit(benchmark::kMicrosecond);
void BM_RenderMetricsTop100(benchmark::State& state) { render(state, 100); }
BENCHMARK(BM_RenderMetricsTop100)->Unit(benchmark::kMicrosecond);

}  // namespace
