// The metrics text of one sample: escaping, value forms, the families and the busiest processes.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "exporter/exposition.hpp"

namespace halvix::exporter {
namespace {

TEST(Exposition, EscapesLabelValuesAndHelpTexts) {
  const struct {
    const char* raw;
    const char* label;
    const char* help;
  } cases[] = {
      {"plain name", "plain name", "plain name"},
      {"back\\slash", "back\\\\slash", "back\\\\slash"},
      {"say \"hi\"", "say \\\"hi\\\"", "say \"hi\""},  // a quote needs no escape in HELP
      {"two\nlines", "two\\nlines", "two\\nlines"},
      {"\\n", "\\\\n", "\\\\n"},  // a backslash before an n is not a line feed
      {"tab\tand\rreturn", "tab\tand\rreturn", "tab\tand\rreturn"},
      {"\xd0\x9a\xd0\xb8\xd1\x80 \xf0\x9f\x98\x80", "\xd0\x9a\xd0\xb8\xd1\x80 \xf0\x9f\x98\x80",
       "\xd0\x9a\xd0\xb8\xd1\x80 \xf0\x9f\x98\x80"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string label, help;
    append_label_value(label, c.raw);
    append_help_text(help, c.raw);
    EXPECT_EQ(label, c.label) << c.raw;
    EXPECT_EQ(help, c.help) << c.raw;
  }
}

TEST(Exposition, ValueForms) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    const char* text;
  } floats[] = {
      {0.0f, "0"},
      {1.0f, "1"},
      {0.125f, "0.125"},
      {0.33333334f, "0.33333334"},  // the 32-bit digits, not those of a widening to 64 bits
      {2.5f, "2.5"},
      {1e-7f, "1e-07"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {inf, "+Inf"},
      {-inf, "-Inf"},
  };
  for (const auto& c : floats) {
    std::string out;
    append_value(out, c.value);
    EXPECT_EQ(out, c.text);
  }
  std::string big;
  append_value(big, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(big, "18446744073709551615");
}

monitor::ProcessInfo process(std::uint32_t pid, std::string_view name, float cpu,
                             std::uint64_t memory) {
  monitor::ProcessInfo p;
  p.pid = pid;
  p.name = name;
  p.cpu = cpu;
  p.memory = memory;
  return p;
}

// A machine that exposes some of the optional figures and not others.
monitor::SystemMetrics example_record() {
  monitor::SystemMetrics r;
  r.cpu_usage = 37.5f;
  r.ram_total = 8589934592;
  r.ram_available = 2147483648;
  r.ram_used = r.ram_total - r.ram_available;
  r.net_rx_speed = 1500;
  r.net_tx_speed = 250;
  r.disk_read_speed = 4096;
  r.disk_write_speed = 0;
  r.all_processes = {
      process(1, "init", 0.0f, 4096),
      process(7, "say \"hi\"\\\n", 150.0f, 1048576),
      process(42, "idle", 0.0f, 8192),
      process(9, "busy", 50.0f, 2048),
  };
  r.cpu_usages = {25.0f, 50.0f};
  r.cpu_speed = 2400000000;
  r.cpu_model = "Example \"X\" CPU @ 2.40GHz";
  r.cpu_logical = 2;
  r.cpu_cores = 2;  // no sockets and no base frequency known
  r.thread_count = 11;
  r.process_count = r.all_processes.size();
  r.uptime = 3600;
  r.ram_committed = 4294967296;  // no cached memory known
  r.swap_total = 0;
  r.swap_used = 0;
  return r;
}

TEST(Exposition, WholeTextOfASample) {
  monitor::SystemMetrics sample = example_record();
  sample.totals = {123456789, 4242, 1 << 20, 0};
  sample.sequence = 17;
  EXPECT_EQ(
      render_metrics(sample, 2),
      R"(# HELP halvix_cpu_usage_ratio Mean usage of all logical processors over the last sample interval (0 to 1).
# TYPE halvix_cpu_usage_ratio gauge
halvix_cpu_usage_ratio 0.375
# HELP halvix_cpu_logical_usage_ratio Usage of each logical processor over the last sample interval (0 to 1).
# TYPE halvix_cpu_logical_usage_ratio gauge
halvix_cpu_logical_usage_ratio{cpu="0"} 0.25
halvix_cpu_logical_usage_ratio{cpu="1"} 0.5
# HELP halvix_cpu_frequency_hertz Mean current frequency of the logical processors.
# TYPE halvix_cpu_frequency_hertz gauge
halvix_cpu_frequency_hertz 2400000000
# HELP halvix_cpu_info The processor's model name, as a label.
# TYPE halvix_cpu_info gauge
halvix_cpu_info{model="Example \"X\" CPU @ 2.40GHz"} 1
# HELP halvix_cpu_logical_processors Logical processors.
# TYPE halvix_cpu_logical_processors gauge
halvix_cpu_logical_processors 2
# HELP halvix_cpu_cores Processor cores.
# TYPE halvix_cpu_cores gauge
halvix_cpu_cores 2
# HELP halvix_memory_total_bytes Installed physical memory.
# TYPE halvix_memory_total_bytes gauge
halvix_memory_total_bytes 8589934592
# HELP halvix_memory_used_bytes Physical memory in use: the total less the available memory.
# TYPE halvix_memory_used_bytes gauge
halvix_memory_used_bytes 6442450944
# HELP halvix_memory_available_bytes Physical memory that programs can have at once without writing anything to disk.
# TYPE halvix_memory_available_bytes gauge
halvix_memory_available_bytes 2147483648
# HELP halvix_memory_committed_bytes Commit charge: the memory promised to all processes.
# TYPE halvix_memory_committed_bytes gauge
halvix_memory_committed_bytes 4294967296
# HELP halvix_swap_total_bytes Swap space.
# TYPE halvix_swap_total_bytes gauge
halvix_swap_total_bytes 0
# HELP halvix_swap_used_bytes Swap space in use.
# TYPE halvix_swap_used_bytes gauge
halvix_swap_used_bytes 0
# HELP halvix_network_receive_bytes_total Bytes received on every network interface but loopback since the exporter started.
# TYPE halvix_network_receive_bytes_total counter
halvix_network_receive_bytes_total 123456789
# HELP halvix_network_receive_bytes_per_second Bytes per second received on every network interface but loopback in the last sample interval.
# TYPE halvix_network_receive_bytes_per_second gauge
halvix_network_receive_bytes_per_second 1500
# HELP halvix_network_transmit_bytes_total Bytes sent on every network interface but loopback since the exporter started.
# TYPE halvix_network_transmit_bytes_total counter
halvix_network_transmit_bytes_total 4242
# HELP halvix_network_transmit_bytes_per_second Bytes per second sent on every network interface but loopback in the last sample interval.
# TYPE halvix_network_transmit_bytes_per_second gauge
halvix_network_transmit_bytes_per_second 250
# HELP halvix_disk_read_bytes_total Bytes read from whole disks since the exporter started.
# TYPE halvix_disk_read_bytes_total counter
halvix_disk_read_bytes_total 1048576
# HELP halvix_disk_read_bytes_per_second Bytes per second read from whole disks in the last sample interval.
# TYPE halvix_disk_read_bytes_per_second gauge
halvix_disk_read_bytes_per_second 4096
# HELP halvix_disk_written_bytes_total Bytes written to whole disks since the exporter started.
# TYPE halvix_disk_written_bytes_total counter
halvix_disk_written_bytes_total 0
# HELP halvix_disk_written_bytes_per_second Bytes per second written to whole disks in the last sample interval.
# TYPE halvix_disk_written_bytes_per_second gauge
halvix_disk_written_bytes_per_second 0
# HELP halvix_processes Processes running on the machine.
# TYPE halvix_processes gauge
halvix_processes 4
# HELP halvix_threads Threads of all processes.
# TYPE halvix_threads gauge
halvix_threads 11
# HELP halvix_uptime_seconds Time since the machine started.
# TYPE halvix_uptime_seconds gauge
halvix_uptime_seconds 3600
# HELP halvix_samples_total Samples taken since the exporter started; a scrape shows the latest.
# TYPE halvix_samples_total counter
halvix_samples_total 17
# HELP halvix_process_cpu_usage_ratio Processor share of the busiest processes over the last sample interval, as a ratio of one logical processor (above 1 for a process that keeps several busy).
# TYPE halvix_process_cpu_usage_ratio gauge
halvix_process_cpu_usage_ratio{pid="7",name="say \"hi\"\\\n"} 1.5
halvix_process_cpu_usage_ratio{pid="9",name="busy"} 0.5
# HELP halvix_process_resident_memory_bytes Resident memory of the busiest processes.
# TYPE halvix_process_resident_memory_bytes gauge
halvix_process_resident_memory_bytes{pid="7",name="say \"hi\"\\\n"} 1048576
halvix_process_resident_memory_bytes{pid="9",name="busy"} 2048
)");
}

// The pids of the process series, in the order written.
std::vector<std::uint32_t> listed_pids(const std::string& text) {
  std::vector<std::uint32_t> pids;
  const std::string prefix = "halvix_process_cpu_usage_ratio{pid=\"";
  for (std::size_t at = text.find(prefix); at != std::string::npos;
       at = text.find(prefix, at + 1)) {
    pids.push_back(static_cast<std::uint32_t>(std::stoul(text.substr(at + prefix.size()))));
  }
  return pids;
}

TEST(Exposition, BusiestProcessesOnlyWhenAskedFor) {
  monitor::SystemMetrics sample = example_record();
  sample.all_processes.push_back(process(3, "nan", std::numeric_limits<float>::quiet_NaN(), 1));
  sample.all_processes.push_back(process(5, "tie", 50.0f, 1));
  sample.sequence = 1;
  const struct {
    std::size_t top;
    std::vector<std::uint32_t> pids;
  } cases[] = {
      {0, {}},
      {1, {7}},
      {3, {7, 5, 9}},            // equal shares: the lower pid first
      {6, {7, 5, 9, 1, 3, 42}},  // a share that is not a number counts as 0
      {1000, {7, 5, 9, 1, 3, 42}},
  };
  for (const auto& c : cases) {
    const std::string text = render_metrics(sample, c.top);
    EXPECT_EQ(listed_pids(text), c.pids) << "top " << c.top;
    EXPECT_EQ(text.find("halvix_process_") != std::string::npos, c.top > 0) << "top " << c.top;
  }
}

}  // namespace
}  // namespace halvix::exporter
