// The endpoint's two costs per collection: reading the machine (with and without every process)
// and rendering the text of what was read.
#include <benchmark/benchmark.h>

#include "exporter/exposition.hpp"
#include "exporter/process_groups.hpp"
#include "sysinfo/linux/linux_system.hpp"

namespace {

using halvix::exporter::ProcessGroups;
using halvix::sysinfo::LinuxSystem;
using halvix::sysinfo::ProcessDemand;

// The facility as the endpoint makes it: no GPU library, no addresses.
LinuxSystem endpoint_facility() {
  return LinuxSystem("/proc", "/sys", {}, LinuxSystem::default_held_files(),
                     {.addresses = nullptr, .nvidia_library = ""});
}
// One reading as a scrape asks for it.
void scrape_read(LinuxSystem& machine, bool processes) {
  // Only the process demand varies between callers, so the gap between the two read benchmarks is
  // what listing the processes adds.
  machine.refresh({.processes = processes ? ProcessDemand::list : ProcessDemand::none,
                   .since_boot = true,
                   .gpus = false});
}

// The facility is made once, ahead of the loop, so the timing covers repeated refreshes of one
// machine and not its construction.
void read(benchmark::State& state, bool processes) {
  LinuxSystem machine = endpoint_facility();
  for (auto _ : state) {
    scrape_read(machine, processes);
    benchmark::DoNotOptimize(machine.readings().since_boot.processors.data());
  }
  // Taken from the since-boot figures, which both variants request, and not from the process list,
  // which one of them leaves out.
  state.counters["processes"] = static_cast<double>(machine.readings().since_boot.processes);
}
void BM_ReadMachine(benchmark::State& state) { read(state, false); }
BENCHMARK(BM_ReadMachine)->Unit(benchmark::kMicrosecond);
void BM_ReadMachineWithProcesses(benchmark::State& state) { read(state, true); }
BENCHMARK(BM_ReadMachineWithProcesses)->Unit(benchmark::kMicrosecond);

// `top` decides two things together: at 0 no process list is read and the renderer gets a null
// `processes`; at 100 the list is read and the groups' listing is passed.
void render(benchmark::State& state, std::size_t top) {
  LinuxSystem machine = endpoint_facility();
  scrape_read(machine, top > 0);
  ProcessGroups groups({.top = top});
  // Reading and grouping happen once, before the loop, so each pass renders the same unchanged
  // readings and only the rendering is timed.
  groups.update(machine.processes(), std::chrono::steady_clock::now(), 0);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A fresh string each pass, so its allocation and release count towards the time.
    const std::string text =
        halvix::exporter::render_metrics({.machine = machine.readings(),
                                          .facts = machine.processor_facts(),
                                          .os = "bench",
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
