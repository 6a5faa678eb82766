// The processors on Windows: their facts (topology, model, base frequency) once, and each
// refresh their times from the native query, group by group, which give both the processors'
// usages and the clock of the processes' shares; the current frequency, when asked for, from
// the performance counter's share of the base frequency (the power information's figure, the
// base clock on current Windows, only where the counter is missing).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "nt_api.hpp"
#include "processor_facts.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo::windows {

class Processors {
 public:
  explicit Processors(const nt::EntryPoints& entries) : entries_(entries) {}
  ~Processors();
  Processors(const Processors&) = delete;
  Processors& operator=(const Processors&) = delete;

  void read_facts(ProcessorFacts& facts);
  // Every logical processor's times as of now, kept for read(); none when they cannot be read.
  std::span<const ProcessorTimes> read_times();
  // The usages since the previous read() from the times read_times() gave last, the uptime,
  // and the mean current frequency when `speed` asks for it. Nothing when no times were read.
  void read(Readings& readings, bool speed);

 private:
  bool query_times(std::vector<ProcessorTimes>& out);
  bool read_power();  // fills power_, one entry per installed processor
  void open_performance();
  std::optional<std::uint64_t> read_speed();

  nt::EntryPoints entries_;
  std::vector<nt::ProcessorPerformance> performance_buffer_;
  std::vector<ProcessorTimes> times_;   // at the previous read()
  std::vector<ProcessorTimes> latest_;  // from the latest read_times()
  bool latest_read_ = false;
  std::vector<nt::ProcessorPower> power_;
  std::vector<std::uint32_t> current_mhz_;
  bool times_failed_ = false, power_failed_ = false;
  std::uint64_t base_hz_ = 0;
  // The performance counter's query and counter, null where the system lacks the counter set.
  void* performance_query_ = nullptr;
  void* performance_counter_ = nullptr;
};

}  // namespace halvix::sysinfo::windows
