#include "exporter/exposition.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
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

void append_family(std::string& out, std::string_view name, Type type, std::string_view help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  append_help_text(out, help);
  out += "\n# TYPE ";
  out += name;
  out += type == Type::kCounter ? " counter\n" : " gauge\n";
}

template <typename Value>
void append_sample(std::string& out, std::string_view name, Value value) {
  out += name;
  out += ' ';
  append_value(out, value);
  out += '\n';
}

// A family of one sample, left out when the machine does not expose the figure.
template <typename Value>
void append_optional(std::string& out, std::string_view name, std::string_view help,
                     const std::optional<Value>& value) {
  if (!value) return;
  append_family(out, name, Type::kGauge, help);
  append_sample(out, name, static_cast<std::uint64_t>(*value));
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

void append_process_labels(std::string& out, const monitor::ProcessInfo& p) {
  out += "{pid=\"";
  append_value(out, static_cast<std::uint64_t>(p.pid));
  out += "\",name=\"";
  append_label_value(out, p.name);
  out += "\"} ";
}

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

std::string render_metrics(const SampleView& sample, std::size_t top_processes) {
  const monitor::SystemMetrics& r = sample.record;
  std::string out;
  // About 80 bytes of HELP and TYPE per family, 40 per logical processor, 150 per process.
  out.reserve(3072 + 48 * r.cpu_usages.size() + 160 * top_processes + r.cpu_model.size());

  append_family(out, "halvix_cpu_usage_ratio", Type::kGauge,
                "Mean usage of all logical processors over the last sample interval (0 to 1).");
  append_sample(out, "halvix_cpu_usage_ratio", ratio(r.cpu_usage));
  append_family(out, "halvix_cpu_logical_usage_ratio", Type::kGauge,
                "Usage of each logical processor over the last sample interval (0 to 1).");
  for (std::size_t i = 0; i < r.cpu_usages.size(); ++i) {
    out += "halvix_cpu_logical_usage_ratio{cpu=\"";
    append_value(out, static_cast<std::uint64_t>(i));
    out += "\"} ";
    append_value(out, ratio(r.cpu_usages[i]));
    out += '\n';
  }
  append_optional(out, "halvix_cpu_frequency_hertz",
                  "Mean current frequency of the logical processors.", r.cpu_speed);
  if (!r.cpu_model.empty()) {
    append_family(out, "halvix_cpu_info", Type::kGauge, "The processor's model name, as a label.");
    out += "halvix_cpu_info{model=\"";
    append_label_value(out, r.cpu_model);
    out += "\"} 1\n";
  }
  append_family(out, "halvix_cpu_logical_processors", Type::kGauge, "Logical processors.");
  append_sample(out, "halvix_cpu_logical_processors", static_cast<std::uint64_t>(r.cpu_logical));
  append_optional(out, "halvix_cpu_cores", "Processor cores.", r.cpu_cores);
  append_optional(out, "halvix_cpu_sockets", "Processor sockets.", r.cpu_sockets);
  append_optional(out, "halvix_cpu_base_frequency_hertz", "Base frequency of the processor.",
                  r.cpu_base_speed);

  append_family(out, "halvix_memory_total_bytes", Type::kGauge, "Installed physical memory.");
  append_sample(out, "halvix_memory_total_bytes", r.ram_total);
  append_family(out, "halvix_memory_used_bytes", Type::kGauge,
                "Physical memory in use: the total less the available memory.");
  append_sample(out, "halvix_memory_used_bytes", r.ram_used);
  append_family(out, "halvix_memory_available_bytes", Type::kGauge,
                "Physical memory that programs can have at once without writing anything to disk.");
  append_sample(out, "halvix_memory_available_bytes", r.ram_free);
  append_optional(out, "halvix_memory_committed_bytes",
                  "Commit charge: the memory promised to all processes.", r.ram_committed);
  append_optional(out, "halvix_memory_cached_bytes", "File data held in memory.", r.ram_cached);
  append_optional(out, "halvix_swap_total_bytes", "Swap space.", r.swap_total);
  append_optional(out, "halvix_swap_used_bytes", "Swap space in use.", r.swap_used);

  struct Traffic {
    std::string_view total, rate, what;
    std::uint64_t total_value, rate_value;
  };
  const Traffic traffic[] = {
      {"halvix_network_receive_bytes_total", "halvix_network_receive_bytes_per_second",
       "received on every network interface but loopback", sample.totals.net_rx, r.net_rx_speed},
      {"halvix_network_transmit_bytes_total", "halvix_network_transmit_bytes_per_second",
       "sent on every network interface but loopback", sample.totals.net_tx, r.net_tx_speed},
      {"halvix_disk_read_bytes_total", "halvix_disk_read_bytes_per_second", "read from whole disks",
       sample.totals.disk_read, r.disk_read_speed},
      {"halvix_disk_written_bytes_total", "halvix_disk_written_bytes_per_second",
       "written to whole disks", sample.totals.disk_write, r.disk_write_speed},
  };
  for (const Traffic& t : traffic) {
    append_family(out, t.total, Type::kCounter,
                  std::string("Bytes ").append(t.what).append(" since the exporter started."));
    append_sample(out, t.total, t.total_value);
    append_family(
        out, t.rate, Type::kGauge,
        std::string("Bytes per second ").append(t.what).append(" in the last sample interval."));
    append_sample(out, t.rate, t.rate_value);
  }

  // The exporter's sampler reads every process each cycle, so both counts are always there.
  append_optional(out, "halvix_processes", "Processes running on the machine.", r.process_count);
  append_optional(out, "halvix_threads", "Threads of all processes.", r.thread_count);
  append_optional(out, "halvix_uptime_seconds", "Time since the machine started.", r.uptime);
  append_family(out, "halvix_samples_total", Type::kCounter,
                "Samples taken since the exporter started; a scrape shows the latest.");
  append_sample(out, "halvix_samples_total", sample.samples);

  if (top_processes > 0) {
    const auto top = busiest(r.all_processes, top_processes);
    append_family(
        out, "halvix_process_cpu_usage_ratio", Type::kGauge,
        "Processor share of the busiest processes over the last sample interval, as a "
        "ratio of one logical processor (above 1 for a process that keeps several busy).");
    for (const monitor::ProcessInfo* p : top) {
      out += "halvix_process_cpu_usage_ratio";
      append_process_labels(out, *p);
      append_value(out, ratio(p->cpu));
      out += '\n';
    }
    append_family(out, "halvix_process_resident_memory_bytes", Type::kGauge,
                  "Resident memory of the busiest processes.");
    for (const monitor::ProcessInfo* p : top) {
      out += "halvix_process_resident_memory_bytes";
      append_process_labels(out, *p);
      append_value(out, p->memory);
      out += '\n';
    }
  }
  return out;
}

}  // namespace halvix::exporter
