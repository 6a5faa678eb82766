// The processors on Windows: their facts (topology, model, base frequency) once, and each
// refresh their times from the native query, group by group, which give both the processors'
// usages and the clock of the processes' shares; the current frequency from the power
// information when asked for.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "nt_api.hpp"
#include "processor_facts.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo::windows {

class Processors {
 public:
  explicit Processors(const nt::EntryPoints& entries) : entries_(entries) {}

  void read_facts(ProcessorFacts& facts);
  // Every logical processor's times as of now, kept for read(); none when they cannot be read.
  std::span<const ProcessorTimes> read_times();
  // The usages since the previous read() from the times read_times() gave last, the uptime,
  // and the mean current frequency when `speed` asks for it. Nothing when no times were read.
  void read(Readings& readings, bool speed);

 private:
  bool query_times(std::vector<ProcessorTimes>& out);
  bool read_power();  // fills power_, one entry per installed processor

  nt::EntryPoints entries_;
  std::vector<nt::ProcessorPerformance> performance_buffer_;
  std::vector<ProcessorTimes> times_;   // at the previous read()
  std::vector<ProcessorTimes> latest_;  // from the latest read_times()
  bool latest_read_ = false;
  std::vector<nt::ProcessorPower> power_;
  std::vector<std::uint32_t> current_mhz_;
  bool times_failed_ = false, power_failed_ = false;
};

}  // namespace halvix::sysinfo::windows
