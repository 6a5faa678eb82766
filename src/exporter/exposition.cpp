#include "exporter/exposition.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <variant>
#include <vector>

namespace halvix::exporter {

namespace {

enum class Type { kGauge, kCounter };

// Backslash and line feed always; the double quote only inside a label value.
void append_escaped(std::string& out, std::string_view text, bool quote) {
  for (const char c : text) {
    if (c == '\\' || (quote && c == '"')) {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
}

// Percent (of the machine, of one processor) as the ratio the naming conventions ask for.
float ratio(float percent) { return percent / 100.0f; }

float sort_key(float share) { return std::isnan(share) ? 0.0f : share; }

std::vector<const monitor::ProcessInfo*> busiest(const std::vector<monitor::ProcessInfo>& all,
                                                 std::size_t count) {
  std::vector<const monitor::ProcessInfo*> order;
  order.reserve(all.size());
  for (const auto& p : all) order.push_back(&p);
  count = std::min(count, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count), order.end(),
                    [](const monitor::ProcessInfo* a, const monitor::ProcessInfo* b) {
                      const float x = sort_key(a->cpu), y = sort_key(b->cpu);
                      return x != y ? x > y : a->pid < b->pid;
                    });
  order.resize(count);
  return order;
}

// What a scrape renders: the sample, and the busiest processes when they are asked for.
struct Scrape {
  const monitor::SystemMetrics& sample;
  std::size_t top_processes;  // how many were asked for: none leaves their families out
  std::vector<const monitor::ProcessInfo*> top;
};

// Writes a family's labelled samples, each line starting with the family's name.
using Lines = void (*)(std::string& out, std::string_view name, const Scrape& scrape);
// What a family shows: one figure, one that the machine may not expose (the family is then left
// out), or labelled samples; nothing at all leaves the family out too.
using Value =
    std::variant<std::monostate, float, std::uint64_t, std::optional<std::uint64_t>, Lines>;

// One metric family, named once: its HELP and TYPE lines and its samples all come from here.
struct Family {
  std::string_view name;
  Type type;
  std::string_view help;
  Value (*value)(const Scrape&);
};

template <typename Number>
void append_sample(std::string& out, std::string_view name, Number value) {
  out += name;
  out += ' ';
  append_value(out, value);
  out += '\n';
}

void append_family(std::string& out, const Family& family, const Scrape& scrape) {
  const Value value = family.value(scrape);
  if (std::holds_alternative<std::monostate>(value)) return;
  const auto* maybe = std::get_if<std::optional<std::uint64_t>>(&value);
  if (maybe != nullptr && !maybe->has_value()) return;
  out += "# HELP ";
  out += family.name;
  out += ' ';
  append_help_text(out, family.help);
  out += "\n# TYPE ";
  out += family.name;
  out += family.type == Type::kCounter ? " counter\n" : " gauge\n";
  if (const auto* share = std::get_if<float>(&value)) append_sample(out, family.name, *share);
  if (const auto* count = std::get_if<std::uint64_t>(&value))
    append_sample(out, family.name, *count);
  if (maybe != nullptr) append_sample(out, family.name, **maybe);
  if (const auto* lines = std::get_if<Lines>(&value)) (*lines)(out, family.name, scrape);
}

std::optional<std::uint64_t> wide(const std::optional<std::uint32_t>& value) {
  return value ? std::optional<std::uint64_t>(*value) : std::nullopt;
}

void per_processor(std::string& out, std::string_view name, const Scrape& scrape) {
  const auto& usages = scrape.sample.cpu_usages;
  for (std::size_t i = 0; i < usages.size(); ++i) {
    out += name;
    out += "{cpu=\"";
    append_value(out, static_cast<std::uint64_t>(i));
    out += "\"} ";
    append_value(out, ratio(usages[i]));
    out += '\n';
  }
}

void model_label(std::string& out, std::string_view name, const Scrape& scrape) {
  out += name;
  out += "{model=\"";
  append_label_value(out, scrape.sample.cpu_model);
  out += "\"} 1\n";
}

// One sample per busiest process, labelled with its pid and name.
template <auto figure>
void per_process(std::string& out, std::string_view name, const Scrape& scrape) {
  for (const monitor::ProcessInfo* p : scrape.top) {
    out += name;
    out += "{pid=\"";
    append_value(out, static_cast<std::uint64_t>(p->pid));
    out += "\",name=\"";
    append_label_value(out, p->name);
    out += "\"} ";
    append_value(out, figure(*p));
    out += '\n';
  }
}
constexpr auto process_share = [](const monitor::ProcessInfo& p) { return ratio(p.cpu); };
constexpr auto process_memory = [](const monitor::ProcessInfo& p) { return p.memory; };

// Every family in the order of the text. The exporter's sampler reads every process each cycle,
// so both counts are always there.
const Family kFamilies[] = {
    {"halvix_cpu_usage_ratio", Type::kGauge,
     "Mean usage of all logical processors over the last sample interval (0 to 1).",
     [](const Scrape& s) -> Value { return ratio(s.sample.cpu_usage); }},
    {"halvix_cpu_logical_usage_ratio", Type::kGauge,
     "Usage of each logical processor over the last sample interval (0 to 1).",
     [](const Scrape&) -> Value { return &per_processor; }},
    {"halvix_cpu_frequency_hertz", Type::kGauge,
     "Mean current frequency of the logical processors.",
     [](const Scrape& s) -> Value { return s.sample.cpu_speed; }},
    {"halvix_cpu_info", Type::kGauge, "The processor's model name, as a label.",
     [](const Scrape& s) -> Value {
       return s.sample.cpu_model.empty() ? Value{} : Value{&model_label};
     }},
    {"halvix_cpu_logical_processors", Type::kGauge, "Logical processors.",
     [](const Scrape& s) -> Value { return std::uint64_t{s.sample.cpu_logical}; }},
    {"halvix_cpu_cores", Type::kGauge, "Processor cores.",
     [](const Scrape& s) -> Value { return wide(s.sample.cpu_cores); }},
    {"halvix_cpu_sockets", Type::kGauge, "Processor sockets.",
     [](const Scrape& s) -> Value { return wide(s.sample.cpu_sockets); }},
    {"halvix_cpu_base_frequency_hertz", Type::kGauge, "Base frequency of the processor.",
     [](const Scrape& s) -> Value { return s.sample.cpu_base_speed; }},
    {"halvix_memory_total_bytes", Type::kGauge, "Installed physical memory.",
     [](const Scrape& s) -> Value { return s.sample.ram_total; }},
    {"halvix_memory_used_bytes", Type::kGauge,
     "Physical memory in use: the total less the available memory.",
     [](const Scrape& s) -> Value { return s.sample.ram_used; }},
    {"halvix_memory_available_bytes", Type::kGauge,
     "Physical memory that programs can have at once without writing anything to disk.",
     [](const Scrape& s) -> Value { return s.sample.ram_available; }},
    {"halvix_memory_committed_bytes", Type::kGauge,
     "Commit charge: the memory promised to all processes.",
     [](const Scrape& s) -> Value { return s.sample.ram_committed; }},
    {"halvix_memory_cached_bytes", Type::kGauge, "File data held in memory.",
     [](const Scrape& s) -> Value { return s.sample.ram_cached; }},
    {"halvix_swap_total_bytes", Type::kGauge, "Swap space.",
     [](const Scrape& s) -> Value { return s.sample.swap_total; }},
    {"halvix_swap_used_bytes", Type::kGauge, "Swap space in use.",
     [](const Scrape& s) -> Value { return s.sample.swap_used; }},
    {"halvix_network_receive_bytes_total", Type::kCounter,
     "Bytes received on every network interface but loopback since the exporter started.",
     [](const Scrape& s) -> Value { return s.sample.totals.net_rx; }},
    {"halvix_network_receive_bytes_per_second", Type::kGauge,
     "Bytes per second received on every network interface but loopback in the last sample "
     "interval.",
     [](const Scrape& s) -> Value { return s.sample.net_rx_speed; }},
    {"halvix_network_transmit_bytes_total", Type::kCounter,
     "Bytes sent on every network interface but loopback since the exporter started.",
     [](const Scrape& s) -> Value { return s.sample.totals.net_tx; }},
    {"halvix_network_transmit_bytes_per_second", Type::kGauge,
     "Bytes per second sent on every network interface but loopback in the last sample interval.",
     [](const Scrape& s) -> Value { return s.sample.net_tx_speed; }},
    {"halvix_disk_read_bytes_total", Type::kCounter,
     "Bytes read from whole disks since the exporter started.",
     [](const Scrape& s) -> Value { return s.sample.totals.disk_read; }},
    {"halvix_disk_read_bytes_per_second", Type::kGauge,
     "Bytes per second read from whole disks in the last sample interval.",
     [](const Scrape& s) -> Value { return s.sample.disk_read_speed; }},
    {"halvix_disk_written_bytes_total", Type::kCounter,
     "Bytes written to whole disks since the exporter started.",
     [](const Scrape& s) -> Value { return s.sample.totals.disk_write; }},
    {"halvix_disk_written_bytes_per_second", Type::kGauge,
     "Bytes per second written to whole disks in the last sample interval.",
     [](const Scrape& s) -> Value { return s.sample.disk_write_speed; }},
    {"halvix_processes", Type::kGauge, "Processes running on the machine.",
     [](const Scrape& s) -> Value { return s.sample.process_count; }},
    {"halvix_threads", Type::kGauge, "Threads of all processes.",
     [](const Scrape& s) -> Value { return s.sample.thread_count; }},
    {"halvix_uptime_seconds", Type::kGauge, "Time since the machine started.",
     [](const Scrape& s) -> Value { return s.sample.uptime; }},
    {"halvix_samples_total", Type::kCounter,
     "Samples taken since the exporter started; a scrape shows the latest.",
     [](const Scrape& s) -> Value { return s.sample.sequence; }},
    {"halvix_process_cpu_usage_ratio", Type::kGauge,
     "Processor share of the busiest processes over the last sample interval, as a ratio of one "
     "logical processor (above 1 for a process that keeps several busy).",
     [](const Scrape& s) -> Value {
       return s.top_processes == 0 ? Value{} : Value{&per_process<process_share>};
     }},
    {"halvix_process_resident_memory_bytes", Type::kGauge,
     "Resident memory of the busiest processes.",
     [](const Scrape& s) -> Value {
       return s.top_processes == 0 ? Value{} : Value{&per_process<process_memory>};
     }},
};

}  // namespace

void append_label_value(std::string& out, std::string_view text) {
  append_escaped(out, text, true);
}

void append_help_text(std::string& out, std::string_view text) { append_escaped(out, text, false); }

void append_value(std::string& out, float value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value > 0 ? "+Inf" : "-Inf";
  } else {
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
  }
}

void append_value(std::string& out, std::uint64_t value) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

std::string render_metrics(const monitor::SystemMetrics& sample, std::size_t top_processes) {
  const monitor::SystemMetrics& r = sample;
  const Scrape scrape{sample, top_processes,
                      top_processes > 0 ? busiest(r.all_processes, top_processes)
                                        : std::vector<const monitor::ProcessInfo*>{}};
  std::string out;
  // About 80 bytes of HELP and TYPE per family, 40 per logical processor, 150 per process.
  out.reserve(3072 + 48 * r.cpu_usages.size() + 160 * top_processes + r.cpu_model.size());
  for (const Family& family : kFamilies) append_family(out, family, scrape);
  return out;
}

}  // namespace halvix::exporter
