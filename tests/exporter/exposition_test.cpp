// The metrics text of one collection: escaping, value forms, the families and the process groups.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "exporter/exposition.hpp"

namespace halvix::exporter {
namespace {

// Feeds hand-made readings to the exposition code and compares the text it yields with the exact
// lines expected. The tests of escaping, value forms and label cutting call the append functions
// on strings of their own. The others fill an Example, turn it into a Collection, pass that to
// render_metrics and pick lines out of the text with samples. Those results are compared as whole
// lists, so a missing line, an extra line and a changed order all fail. A figure the readings
// leave empty is expected to give no line, while a known zero is expected as 0.
TEST(Exposition, EscapesLabelValuesAndHelpTexts) {
  // Both columns escape the backslash and the line feed, and they part at the double quote, which
  // is escaped in a label alone. Tab, carriage return and multi-byte UTF-8 pass through as they
  // are, so the escaping must not touch other control characters or bytes above 0x7f.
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
    // Fresh strings for each case, so that what one case wrote can't show up in the next
    // comparison.
    std::string label, help;
    append_label_value(label, c.raw);
    append_help_text(help, c.raw);
    EXPECT_EQ(label, c.label) << c.raw;
    EXPECT_EQ(help, c.help) << c.raw;
  }
}

// A double is written with the fewest digits that read back as the same value: 1.0 gives "1"
// without a decimal point, and a third gives sixteen 3s. The non-finite values have fixed
// spellings, with the plus sign kept in +Inf.
TEST(Exposition, ValueForms) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } floats[] = {
      {0.0, "0"},
      {1.0, "1"},
      {0.125, "0.125"},
      {1.0 / 3, "0.3333333333333333"},
      {2.5, "2.5"},
      {1e-7, "1e-07"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {inf, "+Inf"},
      {-inf, "-Inf"},
  };
  for (const auto& c : floats) {
    std::string out;
    append_value(out, c.value);
    EXPECT_EQ(out, c.text);
  }
  std::string big;
  // The largest 64-bit integer has no exact double; the nearest one ends in 616. Getting 615 back
  // shows that integers are written as integers and do not pass through the floating-point form.
  append_value(big, std::numeric_limits<std::uint64_t>::max());
  std::string seconds;
  // Seventeen significant digits, the most a double can need to read back unchanged. A default
  // six-digit format would give 1.79788e+09 and lose the seconds altogether.
  append_value(seconds, 1797877038.9971423);  // a time in seconds to the microsecond and beyond
  EXPECT_EQ(seconds, "1797877038.9971423");
  EXPECT_EQ(big, "18446744073709551615");
}

// A small machine: two processors, one interface, one disk, one filesystem, pressure on one
// resource, and figures it does not expose left empty.
struct Example {
  sysinfo::Readings machine;
  sysinfo::ProcessorFacts facts;
  // Owned here and lent out by address through collection(), so the Example has to outlive a
  // Collection made with processes.
  std::vector<ProcessGroup> groups;
  Example() {
    sysinfo::SinceBoot& kernel = machine.since_boot;
    // Processor and process times below are counts of these ticks, so at 100 a second 150 ticks
    // come out as 1.5 seconds.
    kernel.ticks_per_second = 100;
    // The eight counts are user, nice, system, idle, iowait, irq, softirq and steal. The second
    // processor is numbered 3, not 1, so its label must come from the stored number and not from
    // its place in the list. Its counts all differ, so a shifted column would show: steal is 8
    // ticks, hence 0.08.
    kernel.processors = {{0, {150, 0, 50, 1000, 0, 0, 1, 0}}, {3, {1, 2, 3, 4, 5, 6, 7, 8}}};
    kernel.boot_time = 1700000000;
    machine.total_memory = 8192;
    machine.available_memory = 4096;
    // The last four figures are the sending side: 200 bytes, 3 packets, 0 errors and 1 drop.
    kernel.network = {{"eth0", 100, 2, 0, 0, 200, 3, 0, 1}};
    // After the two byte counts and the two operation counts come four times in milliseconds: busy
    // 1500, reading 250, writing 4000 and weighted 6125. They are expected in seconds, as 1.5,
    // 0.25, 4 and 6.125.
    kernel.disks = {{"sda", 512, 1024, 1, 2, 1500, 250, 4000, 6125}};
    // An ext4 with its inodes, and a read-only btrfs, which keeps no table of them.
    machine.filesystems = {{"/dev/sda1", "ext4", "/mnt/a \"b\"", 1000, 500, 400, false, 64, 60},
                           {"/dev/sdb", "btrfs", "/srv", 2000, 1000, 1000, true, {}, {}}};
    // Microseconds: 2500000 of "some" become 2.5 seconds waiting, and 1000 of "full" become 0.001
    // seconds stalled.
    kernel.pressure = {{"io", {.some_us = 2500000, .full_us = 1000}}};
    kernel.hostname = "host";
    kernel.kernel = "6.1";
    // One source read and one failed, so that both values of halvix_source_success appear; a
    // failed source keeps its line, with a 0.
    kernel.sources = {{"/proc/stat", true}, {"/proc/net/dev", false}};
    facts.model = "Example CPU";
    facts.logical = 2;
    // A group without a pid: 250 ticks are 2.5 seconds of processor time, then 4096 bytes resident
    // and 2 instances.
    groups = {{"worker", std::nullopt, 250, 4096, 2}};
  }
  // Without processes the pointer is null, and no halvix_process_ family is expected. The by_pid
  // choice is not made here; a test that wants it sets it on the result. Call this again after
  // changing the Example, as the tests below do, rather than reuse an earlier result.
  Collection collection(bool with_processes) const {
    return {.machine = machine,
            .facts = facts,
            .os = "Example OS",
            .version = "1.2.3",
            .processes = with_processes ? &groups : nullptr,
            .duration_seconds = 0.25,
            .timestamp_seconds = 1700000123.5};
  }
};

// The samples of a text whose names start with `prefix`, HELP and TYPE lines left out.
std::vector<std::string> samples(const std::string& text, std::string_view prefix) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // The prefix is matched from the start of the line, which is what keeps HELP and TYPE lines
    // out: they begin with "# ". A caller can still ask for one by passing a prefix such as "#
    // TYPE halvix_cpu_seconds_total". Longer names match too, so "halvix_filesystem_files" also
    // brings in halvix_filesystem_files_free. Lines keep their order in the text.
    if (line.starts_with(prefix)) out.push_back(line);
  }
  return out;
}

// Each row asks for all lines under a prefix, in order. An empty list is a check too: no line may
// start with that prefix. Closing the prefix after cpu="0" keeps the other processor's lines out
// of the first row.
TEST(Exposition, CountersSinceBootWithTheirLabels) {
  const Example e;
  // Rendered without process groups although the Example has one, which is why the halvix_process_
  // row expects nothing.
  const std::string text = render_metrics(e.collection(false));
  const struct {
    std::string_view prefix;
    std::vector<std::string> lines;
  } cases[] = {
      {"halvix_cpu_seconds_total{cpu=\"0\"",
       {R"(halvix_cpu_seconds_total{cpu="0",mode="user"} 1.5)",
        R"(halvix_cpu_seconds_total{cpu="0",mode="nice"} 0)",
        R"(halvix_cpu_seconds_total{cpu="0",mode="system"} 0.5)",
        R"(halvix_cpu_seconds_total{cpu="0",mode="idle"} 10)",
        R"(halvix_cpu_seconds_total{cpu="0",mode="iowait"} 0)",
        R"(halvix_cpu_seconds_total{cpu="0",mode="irq"} 0)",
        R"(halvix_cpu_seconds_total{cpu="0",mode="softirq"} 0.01)",
        R"(halvix_cpu_seconds_total{cpu="0",mode="steal"} 0)"}},
      {"halvix_cpu_seconds_total{cpu=\"3\",mode=\"steal\"",
       {R"(halvix_cpu_seconds_total{cpu="3",mode="steal"} 0.08)"}},
      {"# TYPE halvix_cpu_seconds_total", {"# TYPE halvix_cpu_seconds_total counter"}},
      {"halvix_cpu_info", {R"(halvix_cpu_info{model_name="Example CPU"} 1)"}},
      {"halvix_build_info", {R"(halvix_build_info{version="1.2.3"} 1)"}},
      {"halvix_host_info", {R"(halvix_host_info{hostname="host",kernel="6.1",os="Example OS"} 1)"}},
      {"halvix_boot_time_seconds", {"halvix_boot_time_seconds 1700000000"}},
      {"halvix_network_transmit_",
       {R"(halvix_network_transmit_bytes_total{device="eth0"} 200)",
        R"(halvix_network_transmit_packets_total{device="eth0"} 3)",
        R"(halvix_network_transmit_errors_total{device="eth0"} 0)",
        R"(halvix_network_transmit_drops_total{device="eth0"} 1)"}},
      {"halvix_disk_",
       {R"(halvix_disk_read_bytes_total{device="sda"} 512)",
        R"(halvix_disk_written_bytes_total{device="sda"} 1024)",
        R"(halvix_disk_reads_completed_total{device="sda"} 1)",
        R"(halvix_disk_writes_completed_total{device="sda"} 2)",
        R"(halvix_disk_busy_seconds_total{device="sda"} 1.5)",
        R"(halvix_disk_read_time_seconds_total{device="sda"} 0.25)",
        R"(halvix_disk_write_time_seconds_total{device="sda"} 4)",
        R"(halvix_disk_io_time_weighted_seconds_total{device="sda"} 6.125)"}},
      {"halvix_filesystem_avail_bytes",
       {R"(halvix_filesystem_avail_bytes{device="/dev/sda1",fstype="ext4",mountpoint="/mnt/a \"b\""} 400)",
        R"(halvix_filesystem_avail_bytes{device="/dev/sdb",fstype="btrfs",mountpoint="/srv"} 1000)"}},
      {"halvix_filesystem_readonly",
       {R"(halvix_filesystem_readonly{device="/dev/sda1",fstype="ext4",mountpoint="/mnt/a \"b\""} 0)",
        R"(halvix_filesystem_readonly{device="/dev/sdb",fstype="btrfs",mountpoint="/srv"} 1)"}},
      // No inode figures for the btrfs: a 0 would read as "all inodes used".
      {"halvix_filesystem_files",
       {R"(halvix_filesystem_files{device="/dev/sda1",fstype="ext4",mountpoint="/mnt/a \"b\""} 64)",
        R"(halvix_filesystem_files_free{device="/dev/sda1",fstype="ext4",mountpoint="/mnt/a \"b\""} 60)"}},
      {"halvix_pressure_",
       {R"(halvix_pressure_waiting_seconds_total{resource="io"} 2.5)",
        R"(halvix_pressure_stalled_seconds_total{resource="io"} 0.001)"}},
      {"halvix_source_success",
       {R"(halvix_source_success{file="/proc/stat"} 1)",
        R"(halvix_source_success{file="/proc/net/dev"} 0)"}},
      {"halvix_collection_",
       {"halvix_collection_duration_seconds 0.25",
        "halvix_collection_timestamp_seconds 1700000123.5"}},
      // Not exposed: no family at all, never a 0.
      {"halvix_load", {}},
      {"halvix_swap_", {}},
      {"halvix_cpu_cores", {}},
      {"process_", {}},
      // The rate gauges are gone.
      {"halvix_network_receive_bytes_per_second", {}},
      {"halvix_process_", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(samples(text, c.prefix), c.lines) << c.prefix;
}

// The families users alert on beside node exporter's, named as it names them: each figure the
// machine gives, with its labels; each it does not give (a link that is down, no conntrack
// module, no clock reading) left out, never 0.
TEST(Exposition, KernelFiguresSensorsAndPowerSupplies) {
  Example e;
  // A reference into the Example, so what is set through it is seen by the next call of
  // e.collection().
  sysinfo::SinceBoot& k = e.machine.since_boot;
  // The second link has neither carrier nor speed, so it is missing from those two families. It
  // still appears with up 0 and carrier changes 0, because those are known figures that happen to
  // be zero.
  k.links = {{"eth0", true, true, 125000000, 1500, 3},
             {"wlan0", false, std::nullopt, std::nullopt, 1500, 0}};
  // Every field has a value, so all nine families are expected. The offset is negative to show
  // that the sign survives, and the status is written in decimal: 0x2001 is 8193.
  k.clock = sysinfo::ClockDiscipline{.offset_seconds = -0.0025,
                                     .frequency_ratio = 1.0000125,
                                     .max_error_seconds = 0.25,
                                     .estimated_error_seconds = 0.001,
                                     .status = 0x2001,
                                     .synchronised = true,
                                     .time_constant = 7,
                                     .tick_seconds = 0.01,
                                     .tai_offset_seconds = 37};
  // The fields not named here stay unset and must give no line, so exactly these five are expected
  // under halvix_sockstat_.
  k.sockets = {.used = 300, .tcp_inuse = 9, .tcp_tw = 4, .tcp_mem_bytes = 8192, .udp6_inuse = 2};
  k.tcp = {.retrans_segs = 12, .listen_overflows = 3};
  // The maximum is 2^63 - 1, which a double can't hold exactly, so it also checks that the figure
  // stays an integer all the way to the text.
  k.kernel_counts = {.files_allocated = 2229,
                     .files_maximum = 9223372036854775807u,
                     .major_faults = 33226,
                     .oom_kills = 1};
  using sysinfo::SensorKind;
  // The two inputs of the first chip must give one chip name line between them, not two. Its temp2
  // has no reading and is labelled with its own name, so it gives neither a temperature nor a
  // label line. The fan is labelled with its own name too, but has a reading and keeps that line.
  k.hwmon = {
      {"platform_coretemp_0",
       "temp1",
       {"coretemp", "coretemp.0", "Package id 0", SensorKind::temperature, 52.0, 100.0, 105.0}},
      {"platform_coretemp_0",
       "temp2",
       {"coretemp", "coretemp.0", "temp2", SensorKind::temperature, std::nullopt}},
      {"platform_thinkpad_hwmon", "fan1", {"thinkpad", "", "fan1", SensorKind::fan, 2900.0}},
      {"pci0000:00_0000:03:00_0", "in0", {"amdgpu", "", "vddgfx", SensorKind::voltage, 1.1}}};
  // The second zone has no reading and is expected to be left out.
  k.thermal_zones = {{"0", "acpitz", 27.8}, {"1", "iwlwifi_1", std::nullopt}};
  // After the name come online, capacity, energy, charge and power. Each supply fills a different
  // set, and the expected lines are grouped by family, not by supply: both batteries' capacities
  // come before the energy of the first.
  k.power_supplies = {{"AC", 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                      {"BAT0", std::nullopt, 76.0, 38.0, std::nullopt, 9.5},
                      {"BAT1", std::nullopt, 50.0, std::nullopt, 2.2, std::nullopt}};
  const std::string text = render_metrics(e.collection(false));
  const struct {
    std::string_view prefix;
    // An empty list here means the family must be absent, as for conntrack, whose counts are first
    // left unset.
    std::vector<std::string> lines;
  } cases[] = {
      {"halvix_network_up",
       {R"(halvix_network_up{device="eth0"} 1)", R"(halvix_network_up{device="wlan0"} 0)"}},
      {"halvix_network_carrier{", {R"(halvix_network_carrier{device="eth0"} 1)"}},
      {"halvix_network_carrier_changes_total",
       {R"(halvix_network_carrier_changes_total{device="eth0"} 3)",
        R"(halvix_network_carrier_changes_total{device="wlan0"} 0)"}},
      {"halvix_network_speed_bytes", {R"(halvix_network_speed_bytes{device="eth0"} 125000000)"}},
      {"halvix_network_mtu_bytes",
       {R"(halvix_network_mtu_bytes{device="eth0"} 1500)",
        R"(halvix_network_mtu_bytes{device="wlan0"} 1500)"}},
      {"halvix_timex_",
       {"halvix_timex_offset_seconds -0.0025", "halvix_timex_frequency_adjustment_ratio 1.0000125",
        "halvix_timex_maxerror_seconds 0.25", "halvix_timex_estimated_error_seconds 0.001",
        "halvix_timex_sync_status 1", "halvix_timex_status 8193",
        "halvix_timex_loop_time_constant 7", "halvix_timex_tick_seconds 0.01",
        "halvix_timex_tai_offset_seconds 37"}},
      {"halvix_sockstat_",
       {"halvix_sockstat_sockets_used 300", "halvix_sockstat_TCP_inuse 9",
        "halvix_sockstat_TCP_tw 4", "halvix_sockstat_TCP_mem_bytes 8192",
        "halvix_sockstat_UDP6_inuse 2"}},
      {"halvix_netstat_",
       {"halvix_netstat_tcp_retrans_segs_total 12",
        "halvix_netstat_tcpext_listen_overflows_total 3"}},
      {"# TYPE halvix_netstat_tcp_retrans",
       {"# TYPE halvix_netstat_tcp_retrans_segs_total counter"}},
      {"halvix_nf_conntrack", {}},
      {"halvix_filefd_",
       {"halvix_filefd_allocated 2229", "halvix_filefd_maximum 9223372036854775807"}},
      {"halvix_vmstat_",
       {"halvix_vmstat_pgmajfault_total 33226", "halvix_vmstat_oom_kill_total 1"}},
      {"halvix_hwmon_chip_names",
       {R"(halvix_hwmon_chip_names{chip="platform_coretemp_0",chip_name="coretemp"} 1)",
        R"(halvix_hwmon_chip_names{chip="platform_thinkpad_hwmon",chip_name="thinkpad"} 1)",
        R"(halvix_hwmon_chip_names{chip="pci0000:00_0000:03:00_0",chip_name="amdgpu"} 1)"}},
      // An input without a label file goes by its own name: no label to tell.
      {"halvix_hwmon_sensor_label",
       {R"(halvix_hwmon_sensor_label{chip="platform_coretemp_0",label="Package id 0",sensor="temp1"} 1)",
        R"(halvix_hwmon_sensor_label{chip="pci0000:00_0000:03:00_0",label="vddgfx",sensor="in0"} 1)"}},
      {"halvix_hwmon_temp",
       {R"(halvix_hwmon_temp_celsius{chip="platform_coretemp_0",sensor="temp1"} 52)",
        R"(halvix_hwmon_temp_max_celsius{chip="platform_coretemp_0",sensor="temp1"} 100)",
        R"(halvix_hwmon_temp_crit_celsius{chip="platform_coretemp_0",sensor="temp1"} 105)"}},
      {"halvix_hwmon_fan_rpm",
       {R"(halvix_hwmon_fan_rpm{chip="platform_thinkpad_hwmon",sensor="fan1"} 2900)"}},
      {"halvix_hwmon_in_volts",
       {R"(halvix_hwmon_in_volts{chip="pci0000:00_0000:03:00_0",sensor="in0"} 1.1)"}},
      {"halvix_thermal_zone_temp", {R"(halvix_thermal_zone_temp{type="acpitz",zone="0"} 27.8)"}},
      {"halvix_power_supply_",
       {R"(halvix_power_supply_online{power_supply="AC"} 1)",
        R"(halvix_power_supply_capacity{power_supply="BAT0"} 76)",
        R"(halvix_power_supply_capacity{power_supply="BAT1"} 50)",
        R"(halvix_power_supply_energy_watthour{power_supply="BAT0"} 38)",
        R"(halvix_power_supply_charge_ampere{power_supply="BAT1"} 2.2)",
        R"(halvix_power_supply_power_watt{power_supply="BAT0"} 9.5)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(samples(text, c.prefix), c.lines) << c.prefix;
  // Without a reading of the clock, no family of it.
  k.clock.reset();
  // A count of zero is a figure and must be written, unlike one never set. No limit is set
  // alongside it, so the entries line is the sole one expected.
  k.kernel_counts.conntrack_entries = 0;  // the module loaded, nothing tracked yet
  // Rendered afresh from a new Collection, after both changes above.
  const std::string later = render_metrics(e.collection(false));
  EXPECT_EQ(samples(later, "halvix_timex_"), std::vector<std::string>{});
  EXPECT_EQ(samples(later, "halvix_nf_conntrack"),
            std::vector<std::string>{"halvix_nf_conntrack_entries 0"});
}

// Grouped by name, a sample carries the name label alone; by pid, it carries the pid label before
// the name.
TEST(Exposition, ProcessGroupsByNameOrByPid) {
  Example e;
  // The expected list stands in parentheses of its own because the macro would otherwise split it
  // at the commas between the braces.
  EXPECT_EQ(samples(render_metrics(e.collection(true)), "halvix_process_"),
            (std::vector<std::string>{R"(halvix_process_cpu_seconds_total{name="worker"} 2.5)",
                                      R"(halvix_process_resident_memory_bytes{name="worker"} 4096)",
                                      R"(halvix_process_instances{name="worker"} 2)"}));
  // One tick at 100 a second, hence the 0.01 expected below.
  e.groups = {{"w", 42u, 1, 8, 1}};
  Collection by_pid = e.collection(true);
  by_pid.by_pid = true;
  EXPECT_EQ(
      samples(render_metrics(by_pid), "halvix_process_cpu"),
      (std::vector<std::string>{R"(halvix_process_cpu_seconds_total{pid="42",name="w"} 0.01)"}));
}

// The limit counts raw bytes, before escaping. A character that would cross it is dropped whole:
// after 127 bytes, a two-byte one would end at 129, so 127 bytes remain and nothing after it is
// taken. An invalid byte becomes the three-byte replacement character U+FFFD. In the last case 127
// letters and a quote are exactly 128 raw bytes, so the quote stays and its escape makes the
// output 129 bytes long.
TEST(Exposition, LabelValuesAreCutAndRepaired) {
  const std::string long_ascii(100 * 1024, 'x');
  // 127 bytes, then a two-byte character that would end past 128.
  const std::string straddling = std::string(127, 'a') + "\xc3\xa9" + "tail";
  const struct {
    std::string raw;
    std::string label;
  } cases[] = {
      {long_ascii, std::string(kLabelBytes, 'x')},
      {straddling, std::string(127, 'a')},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
      // Escapes come after the cut: a cut never splits one.
      {std::string(127, 'q') + "\"", std::string(127, 'q') + "\\\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_label_value(out, c.raw);
    EXPECT_EQ(out, c.label) << c.raw.substr(0, 40);
  }
}

}  // namespace
}  // namespace halvix::exporter
