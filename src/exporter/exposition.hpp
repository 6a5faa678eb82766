// One collection in the Prometheus text exposition format, version 0.0.4: a HELP and a TYPE line
// before each metric family, base units (bytes, seconds), counters named *_total.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/process_groups.hpp"
#include "sysinfo/system.hpp"

namespace halvix::exporter {

inline constexpr char kContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// Everything one scrape's text shows.
struct Collection {
  // A refresh that asked for the counters since boot.
  const sysinfo::Readings& machine;
  const sysinfo::ProcessorFacts& facts;
  std::string_view os;       // the system's name from os-release; may be empty
  std::string_view version;  // this program's
  // The listed process groups; none leaves their families out.
  const std::vector<ProcessGroup>* processes = nullptr;
  bool by_pid = false;
  double duration_seconds = 0;   // how long reading the machine took
  double timestamp_seconds = 0;  // when it started, in seconds since 1970
};

// The whole text of a scrape; a figure the machine does not expose is left out.
std::string render_metrics(const Collection& collection);

// Label values: valid UTF-8 (anything else becomes U+FFFD), cut at kLabelBytes where a
// character ends, backslash, double quote and line feed escaped.
void append_label_value(std::string& out, std::string_view text);
// HELP texts escape backslash and line feed.
void append_help_text(std::string& out, std::string_view text);
// A sample value: the shortest text that reads back as the same number; NaN, +Inf and -Inf as
// the format spells them.
void append_value(std::string& out, double value);
void append_value(std::string& out, std::uint64_t value);

}  // namespace halvix::exporter
