// One sample in the Prometheus text exposition format, version 0.0.4: a HELP and a TYPE line
// before each metric family, base units (bytes, ratios), counters named *_total.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "monitor/metrics.hpp"

namespace halvix::exporter {

inline constexpr char kContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// The whole text of a scrape of one sample; a figure the sample holds as an empty optional is
// left out. With top_processes > 0, that many of the busiest processes (by processor share; the
// lower pid first among equal shares) follow, labelled with pid and name.
std::string render_metrics(const monitor::SystemMetrics& sample, std::size_t top_processes);

// Label values escape backslash, double quote and line feed.
void append_label_value(std::string& out, std::string_view text);
// HELP texts escape backslash and line feed.
void append_help_text(std::string& out, std::string_view text);
// A sample value: the shortest text that reads back as the same number; NaN, +Inf and -Inf as
// the format spells them.
void append_value(std::string& out, float value);
void append_value(std::string& out, std::uint64_t value);

}  // namespace halvix::exporter
