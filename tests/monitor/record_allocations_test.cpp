// A steady machine's cycles, from the facility's table to the emitted text, allocate nothing:
// the record, its lists and its text are written over the last cycle's. Its own program, since
// it counts every allocation through a replaced operator new.
// First: its pragma must come before the library's templates.
#include "../allocation_count.hpp"

#include <string>

#include <gtest/gtest.h>

#include "monitor/metrics_sampler.hpp"

namespace halvix::monitor {
namespace {

// A facility whose figures stay as set: every refresh finds the same machine.
class SteadySystem final : public sysinfo::System {
 public:
  explicit SteadySystem(std::uint32_t processes) {
    readings_.processor_usages.assign(16, 12.5f);
    readings_.processor_speed = 2'400'000'000;
    readings_.disks.resize(1);
    readings_.disks[0].name = "nvme0n1";
    readings_.disks[0].model = "a disk model";
    readings_.interfaces.resize(1);
    readings_.interfaces[0].name = "enp3s0";
    readings_.interfaces[0].ipv4 = "192.168.1.20";
    readings_.gpus.resize(1);
    readings_.gpus[0].name = "a graphics processor";
    for (std::uint32_t pid = 1; pid <= processes; ++pid) {
      sysinfo::Process& p = readings_.processes.emplace_back();
      p.pid = pid;
      p.ppid = pid / 2;
      // Longer than a short string's own room, as most process names are.
      p.name = "a process named at length " + std::to_string(pid);
      p.owner = "someone";
      p.cpu = static_cast<float>(pid % 7) * 1.5f;
      p.memory = pid * 4096ull;
      p.threads = 1 + pid % 5;
      if (pid % 3 != 0) p.disk_bytes = pid * 512ull;
    }
  }
  void read(const sysinfo::Request&) override {}
};

TEST(RecordPath, SteadyCyclesAllocateNothingFromTheTableToTheText) {
  const struct {
    std::uint32_t processes;
    ProcessDemand demand;
  } cases[] = {
      {300, ProcessDemand::list},
      {3000, ProcessDemand::list},
      {3000, ProcessDemand::count},
      {3000, ProcessDemand::none},
  };
  for (const auto& c : cases) {
    std::size_t bytes = 0;
    SamplerDeps deps;
    deps.make_system = [&c] { return std::make_unique<SteadySystem>(c.processes); };
    deps.sleep = [](std::chrono::nanoseconds) {};
    deps.request = [&c] {
      return sysinfo::Request{.processes = c.demand, .processor_speed = true};
    };
    deps.emit = [&bytes](std::string_view, const std::string& json) {
      bytes = json.size();
      return true;
    };
    MetricsSampler sampler(std::move(deps));
    sampler.start();
    for (int i = 0; i < 3; ++i) sampler.run_cycle();  // the buffers grow to this machine's size
    const std::size_t before = halvix::testing::allocations.load();
    for (int i = 0; i < 5; ++i) sampler.run_cycle();
    EXPECT_EQ(halvix::testing::allocations.load() - before, 0u)
        << c.processes << " processes, demand " << static_cast<int>(c.demand);
    // The text was written: a listed cycle's holds every process.
    EXPECT_GT(bytes, c.demand == ProcessDemand::list ? 40u * c.processes : 100u);
  }
}

}  // namespace
}  // namespace halvix::monitor
