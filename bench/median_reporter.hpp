// The benchmarks' reporter: the usual table, and each run's median (or its single time) kept by
// name, for the ratios each program prints after its runs.
#pragma once

#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace halvix::bench {

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  MedianReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      auto& slot = times_[name];
      if (median || !slot.second) slot = {run.GetAdjustedRealTime(), median};
    }
  }
  // The time of `name` ("BM_X", or "BM_X/processes:300" for a run with an argument); 0 when none.
  double time(const std::string& name) const {
    const auto it = times_.find(name);
    return it == times_.end() ? 0.0 : it->second.first;
  }

 private:
  std::map<std::string, std::pair<double, bool>> times_;  // time, taken from the median
};

}  // namespace halvix::bench
