// One sample in the Prometheus text exposition format, version 0.0.4: a HELP and a TYPE line
// before each metric family, base units (bytes, ratios), counters named *_total.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "monitor/metrics.hpp"
#include "sysinfo/system.hpp"

namespace halvix::exporter {

inline constexpr char kContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// What one sample shows: the record the sampler built and the facility's figures that the
// record does not carry. A figure the record holds as an empty optional is left out.
struct SampleView {
  const monitor::SystemMetrics& record;
  sysinfo::IoTotals totals;   // bytes since the exporter started
  std::uint64_t samples = 0;  // samples taken so far, this one included
};

// The whole text of a scrape. With top_processes > 0, that many of the busiest processes (by
// processor share; the lower pid first among equal shares) follow, labelled with pid and name.
std::string render_metrics(const SampleView& sample, std::size_t top_processes);

// Label values escape backslash, double quote and line feed.
void append_label_value(std::string& out, std::string_view text);
// HELP texts escape backslash and line feed.
void append_help_text(std::string& out, std::string_view text);
// A sample value: the shortest text that reads back as the same number; NaN, +Inf and -Inf as
// the format spells them.
void append_value(std::string& out, float value);
void append_value(std::string& out, std::uint64_t value);

}  // namespace halvix::exporter
