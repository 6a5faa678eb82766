/*
 * Turns one Collection into the Prometheus text format. Each metric family is a row in a constant
 * table: name, type, help text and a plain function that picks its figures out of the Collection
 * and passes them to a Samples object. render_metrics walks the tables in order, gives each family
 * a fresh Samples over the same output string, and appends the textfile text at the end. A figure
 * that is absent gives no line, and a family without lines gets no HELP or TYPE either, so a
 * reader can tell "unknown" from 0. The helpers at the end escape, cut and format the text, and
 * own_metric searches the same tables by name.
 */
#include "exporter/exposition.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <span>

#include "text/utf8.hpp"

namespace halvix::exporter {

namespace {

// Decides the word that head() puts on the TYPE line. A counter is a running total that a reader
// takes rates of; a gauge is a figure that may go up or down.
enum class Type { kGauge, kCounter };

// Backslash and line feed always; the double quote only inside a label value.
void append_escaped(std::string& out, std::string_view text, bool quote) {
  // Working byte by byte is enough for UTF-8: every byte of a multi-byte character is 0x80 or
  // above, so none can be mistaken for a backslash, quote or line feed. With `quote` set, a"b\c
  // becomes a\"b\\c; without it the quote stays as it is.
  for (const char c : text) {
    if (c == '\\' || (quote && c == '"')) {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      // A raw line feed would end the line in the middle of a value, so it goes out as the two
      // characters backslash and n.
      out += "\\n";
    } else {
      out += c;
    }
  }
}

// Declared ahead because the two types need each other: Samples holds a reference to its Family,
// and Family holds a function that takes a Samples.
struct Family;

// One name="value" pair of a sample. Both parts are views, so the text behind them has to live
// until add() returns; a temporary string written inside the call to add() does, since it lasts to
// the end of that full expression.
struct Label {
  std::string_view name;
  std::string_view value;
};

// Writes one family's samples; its HELP and TYPE lines go before the first, so a family
// without samples is left out.
class Samples {
 public:
  // Keeps references to both arguments, so the output string and the family must outlive this
  // object. render_metrics makes one per family and drops it before the next.
  Samples(std::string& out, const Family& family) : out_(out), family_(family) {}

  // The general form that writes a line; the other overloads end up here. For a std::optional
  // argument, overload resolution prefers the more specialised overloads below, so the table
  // functions can pass a figure without caring whether it may be absent.
  template <typename Number>
  void add(std::initializer_list<Label> labels, Number value);
  template <typename Number>
  void add(Number value) {
    // The empty braces become an empty label list, which makes the sample line go out without any
    // braces.
    add({}, value);
  }
  template <typename Number>
  void add(const std::optional<Number>& value) {
    // Tests presence, not value: a present 0 is written as 0, while an empty optional writes
    // nothing. As the header is written by the first real sample, a family whose one figure is
    // absent disappears from the text.
    if (value) add({}, *value);
  }
  template <typename Number>
  void add(std::initializer_list<Label> labels, const std::optional<Number>& value) {
    // Leaves out just this labelled sample; other devices of the same family still get theirs.
    if (value) add(labels, *value);
  }

 private:
  // Writes the HELP and TYPE lines. The labelled add() calls it before the first sample, as the
  // format wants a family's header ahead of its samples.
  void head();

  // Shared by every family of one rendering: each appends where the previous one stopped.
  std::string& out_;
  const Family& family_;
  // Starts false for each family because each gets its own Samples; reusing one object for a
  // second family would leave that family without its header.
  bool headed_ = false;
};

// One metric family, named once: its HELP and TYPE lines and its samples all come from here.
struct Family {
  // Used for the HELP, TYPE and sample lines and for the lookup in own_metric, so a rename here
  // changes them together. It is written without escaping and has to be a valid metric name.
  std::string_view name;
  Type type;
  // Escaped when written, so a row may contain quotes, backslashes or line feeds.
  std::string_view help;
  // A plain function pointer, so a lambda in a table may not capture anything: whatever it needs
  // has to come from the Collection. It may add no samples, one or many. The function templates
  // below fit here because each instantiation has this signature.
  void (*samples)(Samples& out, const Collection& c);
};

// For a gauge named halvix_load1 this gives "# HELP halvix_load1 ..." and then "# TYPE
// halvix_load1 gauge", each on its own line. The flag is set first and nothing resets it, so the
// header goes out at most once.
void Samples::head() {
  headed_ = true;
  out_ += "# HELP ";
  out_ += family_.name;
  out_ += ' ';
  // Help text keeps its double quotes: the "some" in the pressure help is sent with plain quotes,
  // since escaping them belongs to label values.
  append_help_text(out_, family_.help);
  out_ += "\n# TYPE ";
  out_ += family_.name;
  out_ += family_.type == Type::kCounter ? " counter\n" : " gauge\n";
}

// Appends one line. With device "eth0" and the value 5 it writes name{device="eth0"} 5, and with
// an empty label list name 5. Labels keep the order of the call.
template <typename Number>
void Samples::add(std::initializer_list<Label> labels, Number value) {
  // This is the one place where the header is triggered, which is why a family that adds nothing
  // leaves no trace in the text.
  if (!headed_) head();
  out_ += family_.name;
  // Doubles as the opening brace: the first label is preceded by '{' and each later one by ','.
  // With no labels the loop does not run and no brace is opened.
  char separator = '{';
  for (const Label& label : labels) {
    out_ += separator;
    // The name goes out unescaped, so it has to be a valid label name; the value may hold any
    // bytes, since append_label_value repairs, cuts and escapes it.
    out_ += label.name;
    out_ += "=\"";
    append_label_value(out_, label.value);
    out_ += '"';
    separator = ',';
  }
  // Closes the brace only when the loop opened one.
  if (labels.size() > 0) out_ += '}';
  out_ += ' ';
  // Decided at compile time by the type of the figure. Whole numbers keep every digit, but they go
  // through an unsigned type: -1 would come out as 18446744073709551615, so a figure that can be
  // negative has to arrive as floating point, as clock() arranges.
  if constexpr (std::is_floating_point_v<Number>)
    append_value(out_, static_cast<double>(value));
  else
    append_value(out_, static_cast<std::uint64_t>(value));
  // Every sample ends its own line, so the next family, or the textfile text after the last one,
  // starts on a fresh line.
  out_ += '\n';
}

// Returns an owned string, while a Label only views one: the result has to be held in a variable
// or made inside the call to add() itself.
std::string number_text(std::uint64_t n) { return std::to_string(n); }

// Both sides become double before the division, so parts of a second survive: 250 ticks at 100 per
// second give 2.5, not 2. ticks_per_second has to be above 0.
double seconds(const Collection& c, std::uint64_t ticks) {
  return static_cast<double>(ticks) / static_cast<double>(c.machine.since_boot.ticks_per_second);
}

// One sample per device, filesystem, resource or group, labelled by what it is.
template <auto member>
void per_device(Samples& out, const Collection& c) {
  // `member` is a pointer to a data member given as a template argument, so one function serves
  // every counter of the interface and its address goes straight into the table. Should the member
  // be an optional, add() skips the interfaces where it is empty.
  for (const auto& d : c.machine.since_boot.network) out.add({{"device", d.device}}, d.*member);
}
template <auto member>
void per_disk(Samples& out, const Collection& c) {
  // The same scheme for disks, for figures sent as they are; those kept in milliseconds go through
  // disk_seconds instead.
  for (const auto& d : c.machine.since_boot.disks) out.add({{"device", d.device}}, d.*member);
}
template <auto member>
void per_filesystem(Samples& out, const Collection& c) {
  // Device, type and mount point together label each sample. Sending the same three labels in
  // every filesystem family lets a query match size, free space and inodes of one filesystem with
  // each other.
  for (const auto& f : c.machine.filesystems) {
    // The member may be a plain number or an optional. The requires test below looks for
    // has_value() at compile time, and the branch that does not fit the type is discarded, so
    // `*value` is not compiled for a plain number.
    const auto& value = f.*member;
    // A figure the filesystem does not keep (inodes on btrfs) is left out, never sent as 0.
    if constexpr (requires { value.has_value(); }) {
      // Skips this filesystem and goes on with the next. If none has the figure, nothing is added
      // and the family has no header.
      if (!value) continue;
      out.add({{"device", f.device}, {"fstype", f.fstype}, {"mountpoint", f.mountpoint}}, *value);
    } else {
      out.add({{"device", f.device}, {"fstype", f.fstype}, {"mountpoint", f.mountpoint}}, value);
    }
  }
}
template <auto member>
void per_pressure(Samples& out, const Collection& c) {
  // Sends seconds from a count of microseconds: 2500000 becomes 2.5. The inner test is for
  // presence, so a resource without this total gives no sample, while a total of 0 is sent as 0.
  for (const auto& p : c.machine.since_boot.pressure)
    if (const auto& us = p.totals.*member)
      out.add({{"resource", p.resource}}, static_cast<double>(*us) / 1e6);
}
// `figure` is a lambda without captures used as a template argument. It receives the Collection
// besides the group because turning ticks into seconds needs the tick rate stored there.
template <auto figure>
void per_group(Samples& out, const Collection& c) {
  // Without a process list the per-group families add nothing and so vanish, header included.
  if (c.processes == nullptr) return;
  for (const ProcessGroup& g : *c.processes) {
    // When by_pid is set every group must carry a pid, because it is read without a test. Without
    // it the name is the only label, so names must then differ between groups: two samples with
    // equal labels would be the same series twice. The pid text is a temporary that lives until
    // add() returns.
    if (c.by_pid)
      out.add({{"pid", number_text(*g.pid)}, {"name", g.name}}, figure(c, g));
    else
      out.add({{"name", g.name}}, figure(c, g));
  }
}

template <auto member>
void per_link(Samples& out, const Collection& c) {
  // Covers the links' optional figures as well: where a link does not have one, the overload of
  // add() for optionals leaves that link out and the others stay.
  for (const auto& l : c.machine.since_boot.links) out.add({{"device", l.device}}, l.*member);
}
// For disk times counted in milliseconds: 1500 becomes 1.5, in seconds as the family names say.
template <auto member>
void disk_seconds(Samples& out, const Collection& c) {
  for (const auto& d : c.machine.since_boot.disks)
    out.add({{"device", d.device}}, static_cast<double>(d.*member) / 1e3);
}
// The list of inputs mixes temperatures, fans and voltages, and one pass per family picks out its
// kind, so that a voltage cannot end up under a temperature name. Chip and sensor are both needed
// as labels, since two chips can each have an input called temp1.
template <sysinfo::SensorKind kind, auto member>
void per_hwmon(Samples& out, const Collection& c) {
  for (const auto& h : c.machine.since_boot.hwmon)
    if (h.reading.kind == kind)
      out.add({{"chip", h.chip}, {"sensor", h.sensor}}, h.reading.*member);
}
template <auto member>
void per_supply(Samples& out, const Collection& c) {
  // Adapters and batteries share this list, so a figure that just one of them has should be an
  // optional: add() then leaves the other out.
  for (const auto& p : c.machine.since_boot.power_supplies)
    out.add({{"power_supply", p.name}}, p.*member);
}
// The cast to double comes before add() so that signed figures keep their sign: an offset of -1 is
// written as -1, where the whole-number path would wrap it. A bool or integer result still prints
// as a plain 1 or 0. When the clock discipline could not be had, every timex family is left out
// together.
template <auto figure>
void clock(Samples& out, const Collection& c) {
  if (c.machine.since_boot.clock) out.add(static_cast<double>(figure(*c.machine.since_boot.clock)));
}
template <auto member>
void sockets(Samples& out, const Collection& c) {
  // One unlabelled sample for the whole machine; an empty optional gives none, and the family goes
  // with it.
  out.add(c.machine.since_boot.sockets.*member);
}
template <auto member>
void tcp(Samples& out, const Collection& c) {
  out.add(c.machine.since_boot.tcp.*member);
}
template <auto member>
void kernel_count(Samples& out, const Collection& c) {
  // Each tally stands alone, so a missing one removes its own family and leaves the others in
  // place.
  out.add(c.machine.since_boot.kernel_counts.*member);
}

// Writes kCpuModes samples for each processor, with the labels cpu and mode. All are in seconds,
// so their rates can be added up or compared across modes.
void processor_modes(Samples& out, const Collection& c) {
  for (const auto& cpu : c.machine.since_boot.processors) {
    // Held in a variable because the Label views it, and made once per processor rather than once
    // per mode.
    const std::string number = number_text(cpu.number);
    // The same index picks the ticks and the mode name, so the two arrays have to keep the same
    // order; adding a mode to one alone would put times under the wrong label.
    for (std::size_t m = 0; m < sysinfo::kCpuModes; ++m)
      out.add({{"cpu", number}, {"mode", sysinfo::kCpuModeNames[m]}}, seconds(c, cpu.ticks[m]));
  }
}

// The three averages come and go together: one test of the optional covers whichever member is
// asked for.
template <double sysinfo::LoadAverages::*member>
void load(Samples& out, const Collection& c) {
  if (c.machine.since_boot.load) out.add((*c.machine.since_boot.load).*member);
}

// An empty value stays empty, so a count that is not known is left out by add() instead of being
// sent as 0.
std::optional<std::uint64_t> wide(const std::optional<std::uint32_t>& value) {
  return value ? std::optional<std::uint64_t>(*value) : std::nullopt;
}

using sysinfo::ClockDiscipline;
using sysinfo::DiskCounters;
using sysinfo::FilesystemFigures;
using sysinfo::KernelCounts;
using sysinfo::LinkState;
using sysinfo::NetDeviceCounters;
using sysinfo::PowerSupplyFigures;
using sysinfo::PressureTotals;
using sysinfo::Sensor;
using sysinfo::SensorKind;
using sysinfo::SocketCounts;
using sysinfo::TcpCounters;

// The host, its processors, memory and kernel tallies.
const Family kMachineFamilies[] = {
    {"halvix_build_info", Type::kGauge, "The version of halvix serving these metrics, as a label.",
     [](Samples& out, const Collection& c) {
       // The information is in the label and the value stays 1, the usual form for text in
       // Prometheus. A query can multiply another metric by it to carry the label over without
       // changing the figure.
       out.add({{"version", c.version}}, 1u);
     }},
    {"halvix_host_info", Type::kGauge,
     "The machine's host name, kernel release and operating system (os-release's "
     "PRETTY_NAME), as labels.",
     [](Samples& out, const Collection& c) {
       // One sample carries the three labels together, so a change of any of them, such as a new
       // kernel after a reboot, starts a new series.
       out.add({{"hostname", c.machine.since_boot.hostname},
                {"kernel", c.machine.since_boot.kernel},
                {"os", c.os}},
               1u);
     }},
    {"halvix_boot_time_seconds", Type::kGauge, "When the machine started, in seconds since 1970.",
     [](Samples& out, const Collection& c) { out.add(c.machine.since_boot.boot_time); }},
    {"halvix_timex_offset_seconds", Type::kGauge,
     "The clock's offset from its time source, as the kernel's clock discipline last "
     "estimated it (adjtimex).",
     &clock<[](const ClockDiscipline& d) { return d.offset_seconds; }>},
    {"halvix_timex_frequency_adjustment_ratio", Type::kGauge,
     "The clock's speed as the time daemon adjusted it: 1 runs true.",
     &clock<[](const ClockDiscipline& d) { return d.frequency_ratio; }>},
    {"halvix_timex_maxerror_seconds", Type::kGauge,
     "The largest error the kernel allows the clock; it grows while no time source "
     "corrects it.",
     &clock<[](const ClockDiscipline& d) { return d.max_error_seconds; }>},
    {"halvix_timex_estimated_error_seconds", Type::kGauge, "The clock's estimated error.",
     &clock<[](const ClockDiscipline& d) { return d.estimated_error_seconds; }>},
    {"halvix_timex_sync_status", Type::kGauge,
     "1 while the kernel takes the clock as synchronised to a time source, else 0.",
     &clock<[](const ClockDiscipline& d) { return d.synchronised ? 1 : 0; }>},
    {"halvix_timex_status", Type::kGauge, "The clock discipline's status bits (STA_*).",
     &clock<[](const ClockDiscipline& d) { return d.status; }>},
    {"halvix_timex_loop_time_constant", Type::kGauge,
     "The time constant of the clock discipline's phase-locked loop.",
     &clock<[](const ClockDiscipline& d) { return d.time_constant; }>},
    {"halvix_timex_tick_seconds", Type::kGauge, "Time between two clock interrupts.",
     &clock<[](const ClockDiscipline& d) { return d.tick_seconds; }>},
    {"halvix_timex_tai_offset_seconds", Type::kGauge,
     "International Atomic Time's offset from UTC, as the kernel was told it.",
     &clock<[](const ClockDiscipline& d) { return d.tai_offset_seconds; }>},
    {"halvix_cpu_seconds_total", Type::kCounter,
     "Time each logical processor spent in each mode since the machine started.", &processor_modes},
    {"halvix_cpu_info", Type::kGauge, "The processor's model name, as a label.",
     [](Samples& out, const Collection& c) {
       // A model that is not known leaves the family out; an empty label value would look like an
       // answer.
       if (!c.facts.model.empty()) out.add({{"model_name", c.facts.model}}, 1u);
     }},
    {"halvix_cpu_logical_processors", Type::kGauge, "Logical processors online.",
     [](Samples& out, const Collection& c) { out.add(std::uint64_t{c.facts.logical}); }},
    {"halvix_cpu_cores", Type::kGauge, "Physical processor cores.",
     [](Samples& out, const Collection& c) { out.add(wide(c.facts.cores)); }},
    {"halvix_cpu_sockets", Type::kGauge, "Processor packages (sockets).",
     [](Samples& out, const Collection& c) { out.add(wide(c.facts.sockets)); }},
    {"halvix_cpu_frequency_hertz", Type::kGauge,
     "Mean current frequency of the logical processors, read at the scrape.",
     [](Samples& out, const Collection& c) { out.add(c.machine.since_boot.processor_speed); }},
    {"halvix_cpu_base_frequency_hertz", Type::kGauge, "Rated (base) frequency of the processor.",
     [](Samples& out, const Collection& c) { out.add(c.facts.base_hz); }},
    {"halvix_load1", Type::kGauge,
     "Mean number of threads runnable or waiting for a disk over the last minute, as the "
     "kernel decays it.",
     &load<&sysinfo::LoadAverages::one>},
    {"halvix_load5", Type::kGauge, "The same load average over five minutes.",
     &load<&sysinfo::LoadAverages::five>},
    {"halvix_load15", Type::kGauge, "The same load average over fifteen minutes.",
     &load<&sysinfo::LoadAverages::fifteen>},
    {"halvix_pressure_waiting_seconds_total", Type::kCounter,
     "Time in which at least one task waited for the resource (pressure stall information, "
     "\"some\").",
     &per_pressure<&PressureTotals::some_us>},
    {"halvix_pressure_stalled_seconds_total", Type::kCounter,
     "Time in which every task that was not idle waited for the resource at once (pressure "
     "stall information, \"full\").",
     &per_pressure<&PressureTotals::full_us>},
    {"halvix_memory_total_bytes", Type::kGauge,
     "Memory the kernel can use (MemTotal): physical memory less what the firmware and the "
     "kernel's own code hold.",
     [](Samples& out, const Collection& c) { out.add(c.machine.total_memory); }},
    {"halvix_memory_available_bytes", Type::kGauge,
     "Memory that programs could have at once without swapping, as the kernel estimates it "
     "(MemAvailable).",
     [](Samples& out, const Collection& c) { out.add(c.machine.available_memory); }},
    {"halvix_memory_cached_bytes", Type::kGauge, "File data held in the page cache (Cached).",
     [](Samples& out, const Collection& c) { out.add(c.machine.memory.cached); }},
    {"halvix_memory_buffers_bytes", Type::kGauge,
     "Memory holding block device data outside files (Buffers).",
     [](Samples& out, const Collection& c) { out.add(c.machine.since_boot.buffers); }},
    {"halvix_memory_committed_bytes", Type::kGauge,
     "Memory promised to every process, whether used yet or not (Committed_AS).",
     [](Samples& out, const Collection& c) { out.add(c.machine.memory.committed); }},
    {"halvix_swap_total_bytes", Type::kGauge, "Swap space (SwapTotal).",
     [](Samples& out, const Collection& c) { out.add(c.machine.memory.swap_total); }},
    {"halvix_swap_free_bytes", Type::kGauge, "Swap space not in use (SwapFree).",
     [](Samples& out, const Collection& c) { out.add(c.machine.since_boot.swap_free); }},
    {"halvix_vmstat_pgmajfault_total", Type::kCounter,
     "Page faults that had to read from a disk (/proc/vmstat pgmajfault).",
     &kernel_count<&KernelCounts::major_faults>},
    {"halvix_vmstat_oom_kill_total", Type::kCounter,
     "Processes the kernel ended because memory ran out (/proc/vmstat oom_kill).",
     &kernel_count<&KernelCounts::oom_kills>},
    {"halvix_filefd_allocated", Type::kGauge, "File handles the kernel has allocated (file-nr).",
     &kernel_count<&KernelCounts::files_allocated>},
    {"halvix_filefd_maximum", Type::kGauge, "The most file handles the kernel will allocate.",
     &kernel_count<&KernelCounts::files_maximum>},
};

// Network interfaces, sockets and connection tracking.
const Family kNetworkFamilies[] = {
    {"halvix_network_receive_bytes_total", Type::kCounter,
     "Bytes received by each network interface that counts each byte once (the physical "
     "ones, or in a container the virtual ones), as the kernel counts them.",
     &per_device<&NetDeviceCounters::receive_bytes>},
    {"halvix_network_transmit_bytes_total", Type::kCounter,
     "Bytes sent by each network interface that counts each byte once.",
     &per_device<&NetDeviceCounters::transmit_bytes>},
    {"halvix_network_receive_packets_total", Type::kCounter,
     "Packets received by each network interface that counts each byte once.",
     &per_device<&NetDeviceCounters::receive_packets>},
    {"halvix_network_transmit_packets_total", Type::kCounter,
     "Packets sent by each network interface that counts each byte once.",
     &per_device<&NetDeviceCounters::transmit_packets>},
    {"halvix_network_receive_errors_total", Type::kCounter,
     "Received packets that each network interface found faulty.",
     &per_device<&NetDeviceCounters::receive_errors>},
    {"halvix_network_transmit_errors_total", Type::kCounter,
     "Packets that each network interface failed to send.",
     &per_device<&NetDeviceCounters::transmit_errors>},
    {"halvix_network_receive_drops_total", Type::kCounter,
     "Received packets that each network interface dropped.",
     &per_device<&NetDeviceCounters::receive_drops>},
    {"halvix_network_transmit_drops_total", Type::kCounter,
     "Packets to send that each network interface dropped.",
     &per_device<&NetDeviceCounters::transmit_drops>},
    {"halvix_network_up", Type::kGauge,
     "1 while each listed network interface's operational state is up, else 0.",
     [](Samples& out, const Collection& c) {
       // A link that is down still gives a sample, with 0, which keeps "down" apart from an
       // interface that is gone from the list.
       for (const auto& l : c.machine.since_boot.links)
         out.add({{"device", l.device}}, l.up ? 1u : 0u);
     }},
    {"halvix_network_carrier", Type::kGauge,
     "1 while each interface has a carrier (a cable, an association), 0 without; none "
     "while it is down.",
     [](Samples& out, const Collection& c) {
       // Two tests on one optional: the first asks whether the carrier is known, the second what
       // it is. A known absence of carrier is sent as 0, an unknown one gives no sample.
       for (const auto& l : c.machine.since_boot.links)
         if (l.carrier) out.add({{"device", l.device}}, *l.carrier ? 1u : 0u);
     }},
    {"halvix_network_carrier_changes_total", Type::kCounter,
     "Times each interface's carrier came or went.", &per_link<&LinkState::carrier_changes>},
    {"halvix_network_speed_bytes", Type::kGauge,
     "Each interface's link speed in bytes per second, where the link tells it.",
     &per_link<&LinkState::speed_bytes>},
    {"halvix_network_mtu_bytes", Type::kGauge, "Each interface's largest packet (MTU).",
     &per_link<&LinkState::mtu_bytes>},
    {"halvix_sockstat_sockets_used", Type::kGauge, "Sockets of every kind in use.",
     &sockets<&SocketCounts::used>},
    {"halvix_sockstat_TCP_inuse", Type::kGauge, "IPv4 TCP sockets in use.",
     &sockets<&SocketCounts::tcp_inuse>},
    {"halvix_sockstat_TCP_orphan", Type::kGauge,
     "TCP sockets that no process holds any more, still closing.",
     &sockets<&SocketCounts::tcp_orphan>},
    {"halvix_sockstat_TCP_tw", Type::kGauge, "TCP connections in TIME_WAIT.",
     &sockets<&SocketCounts::tcp_tw>},
    {"halvix_sockstat_TCP_alloc", Type::kGauge, "TCP sockets allocated, of every state.",
     &sockets<&SocketCounts::tcp_alloc>},
    {"halvix_sockstat_TCP_mem_bytes", Type::kGauge, "Memory the TCP sockets' buffers hold.",
     &sockets<&SocketCounts::tcp_mem_bytes>},
    {"halvix_sockstat_UDP_inuse", Type::kGauge, "IPv4 UDP sockets in use.",
     &sockets<&SocketCounts::udp_inuse>},
    {"halvix_sockstat_UDP_mem_bytes", Type::kGauge, "Memory the UDP sockets' buffers hold.",
     &sockets<&SocketCounts::udp_mem_bytes>},
    {"halvix_sockstat_TCP6_inuse", Type::kGauge, "IPv6 TCP sockets in use.",
     &sockets<&SocketCounts::tcp6_inuse>},
    {"halvix_sockstat_UDP6_inuse", Type::kGauge, "IPv6 UDP sockets in use.",
     &sockets<&SocketCounts::udp6_inuse>},
    {"halvix_netstat_tcp_retrans_segs_total", Type::kCounter,
     "TCP segments sent again (/proc/net/snmp Tcp RetransSegs).", &tcp<&TcpCounters::retrans_segs>},
    {"halvix_netstat_tcp_out_rsts_total", Type::kCounter,
     "TCP segments sent with the reset flag (Tcp OutRsts).", &tcp<&TcpCounters::out_rsts>},
    {"halvix_netstat_tcp_in_errs_total", Type::kCounter,
     "TCP segments received in error, a bad checksum among them (Tcp InErrs).",
     &tcp<&TcpCounters::in_errs>},
    {"halvix_netstat_tcpext_listen_overflows_total", Type::kCounter,
     "Connections refused because a listening socket's queue was full (/proc/net/netstat "
     "TcpExt ListenOverflows).",
     &tcp<&TcpCounters::listen_overflows>},
    {"halvix_netstat_tcpext_listen_drops_total", Type::kCounter,
     "Connections a listening socket dropped, for any reason (TcpExt ListenDrops).",
     &tcp<&TcpCounters::listen_drops>},
    {"halvix_nf_conntrack_entries", Type::kGauge,
     "Connections the connection tracking table holds; none without the module.",
     &kernel_count<&KernelCounts::conntrack_entries>},
    {"halvix_nf_conntrack_entries_limit", Type::kGauge,
     "The most connections the tracking table holds before it drops new ones.",
     &kernel_count<&KernelCounts::conntrack_limit>},
};

// Disks, sensors, power supplies and filesystems.
const Family kDeviceFamilies[] = {
    {"halvix_disk_read_bytes_total", Type::kCounter,
     "Bytes read from each whole disk (partitions, loop, memory and virtual devices left "
     "out).",
     &per_disk<&DiskCounters::read_bytes>},
    {"halvix_disk_written_bytes_total", Type::kCounter, "Bytes written to each whole disk.",
     &per_disk<&DiskCounters::written_bytes>},
    {"halvix_disk_reads_completed_total", Type::kCounter,
     "Read operations each whole disk completed.", &per_disk<&DiskCounters::reads>},
    {"halvix_disk_writes_completed_total", Type::kCounter,
     "Write operations each whole disk completed.", &per_disk<&DiskCounters::writes>},
    {"halvix_disk_busy_seconds_total", Type::kCounter,
     "Time in which each whole disk had at least one operation in flight.",
     [](Samples& out, const Collection& c) {
       // Milliseconds to seconds, as in disk_seconds. Since overlapping operations count once
       // here, the rate of this counter is the share of time the disk was busy: 0.5 more per
       // second means half the time.
       for (const auto& d : c.machine.since_boot.disks)
         out.add({{"device", d.device}}, static_cast<double>(d.busy_ms) / 1e3);
     }},
    {"halvix_disk_read_time_seconds_total", Type::kCounter,
     "Time each whole disk's reads took, summed over the reads.",
     &disk_seconds<&DiskCounters::read_ms>},
    {"halvix_disk_write_time_seconds_total", Type::kCounter,
     "Time each whole disk's writes took, summed over the writes.",
     &disk_seconds<&DiskCounters::write_ms>},
    {"halvix_disk_io_time_weighted_seconds_total", Type::kCounter,
     "Each whole disk's busy time weighted by the operations in flight: its rate is the "
     "mean queue.",
     &disk_seconds<&DiskCounters::weighted_ms>},
    {"halvix_hwmon_chip_names", Type::kGauge,
     "Each hwmon chip's driver name (chip_name) by the chip's label, as a label.",
     [](Samples& out, const Collection& c) {
       // Taken by reference and walked by index, because each input has to be compared with the
       // one before it.
       const auto& inputs = c.machine.since_boot.hwmon;
       // Writes one sample per run of neighbours with the same chip, so the inputs have to be
       // grouped by chip: A, A, B gives samples for A and B, but A, B, A would send A twice.
       // Testing i == 0 first keeps i - 1 from wrapping below zero.
       for (std::size_t i = 0; i < inputs.size(); ++i)
         if (i == 0 || inputs[i].chip != inputs[i - 1].chip)
           out.add({{"chip", inputs[i].chip}, {"chip_name", inputs[i].reading.chip}}, 1u);
     }},
    {"halvix_hwmon_sensor_label", Type::kGauge,
     "Each hwmon input's label where its driver gives one, as a label.",
     [](Samples& out, const Collection& c) {
       // A label equal to the sensor's own name counts as no label: for sensor temp1, "temp1"
       // gives nothing while "Core 0" gives a sample. The chip and sensor labels are those of the
       // reading families, so a query can join the label to a temperature.
       for (const auto& h : c.machine.since_boot.hwmon)
         if (h.reading.label != h.sensor)
           out.add({{"chip", h.chip}, {"label", h.reading.label}, {"sensor", h.sensor}}, 1u);
     }},
    {"halvix_hwmon_temp_celsius", Type::kGauge, "Each hwmon temperature input.",
     &per_hwmon<SensorKind::temperature, &Sensor::value>},
    {"halvix_hwmon_temp_max_celsius", Type::kGauge,
     "Each hwmon temperature input's high limit, where its driver gives one.",
     &per_hwmon<SensorKind::temperature, &Sensor::high>},
    {"halvix_hwmon_temp_crit_celsius", Type::kGauge,
     "Each hwmon temperature input's critical limit, where its driver gives one.",
     &per_hwmon<SensorKind::temperature, &Sensor::critical>},
    {"halvix_hwmon_fan_rpm", Type::kGauge, "Each hwmon fan's speed in revolutions per minute.",
     &per_hwmon<SensorKind::fan, &Sensor::value>},
    {"halvix_hwmon_in_volts", Type::kGauge, "Each hwmon voltage input.",
     &per_hwmon<SensorKind::voltage, &Sensor::value>},
    {"halvix_thermal_zone_temp", Type::kGauge,
     "Each thermal zone's temperature in degrees Celsius, whether or not a hwmon chip "
     "lists it too.",
     [](Samples& out, const Collection& c) {
       // Both labels are sent because several zones can share one type; the zone keeps their
       // series apart.
       for (const auto& z : c.machine.since_boot.thermal_zones)
         out.add({{"type", z.type}, {"zone", z.zone}}, z.celsius);
     }},
    {"halvix_power_supply_online", Type::kGauge, "1 while each adapter is plugged in, else 0.",
     [](Samples& out, const Collection& c) {
       // Supplies that do not report the figure are skipped. Any value other than 0 counts as
       // plugged in, so a 2 is sent as 1 too.
       for (const auto& p : c.machine.since_boot.power_supplies)
         if (p.online) out.add({{"power_supply", p.name}}, *p.online != 0 ? 1u : 0u);
     }},
    {"halvix_power_supply_capacity", Type::kGauge,
     "Each battery's charge in percent, as its driver gives it.",
     &per_supply<&PowerSupplyFigures::capacity>},
    {"halvix_power_supply_energy_watthour", Type::kGauge,
     "Energy each battery that counts in energy holds now.",
     &per_supply<&PowerSupplyFigures::energy_watthours>},
    {"halvix_power_supply_charge_ampere", Type::kGauge,
     "Charge each battery that counts in charge holds now, in ampere-hours.",
     &per_supply<&PowerSupplyFigures::charge_amperehours>},
    {"halvix_power_supply_power_watt", Type::kGauge,
     "Power each battery gives or takes now, as its driver gives it.",
     &per_supply<&PowerSupplyFigures::power_watts>},
    {"halvix_filesystem_size_bytes", Type::kGauge,
     "Size of each mounted filesystem that needs a block device, each once.",
     &per_filesystem<&FilesystemFigures::size_bytes>},
    {"halvix_filesystem_free_bytes", Type::kGauge,
     "Free space of each filesystem, the space kept for the superuser included.",
     &per_filesystem<&FilesystemFigures::free_bytes>},
    {"halvix_filesystem_avail_bytes", Type::kGauge,
     "Space of each filesystem that a user other than the superuser may still fill.",
     &per_filesystem<&FilesystemFigures::avail_bytes>},
    {"halvix_filesystem_readonly", Type::kGauge,
     "1 where the filesystem is mounted read-only, or its superblock is; 0 otherwise.",
     [](Samples& out, const Collection& c) {
       // Every filesystem gives a sample, 0 when it is writable, with the same three labels as
       // per_filesystem so that it matches the size and space families.
       for (const auto& f : c.machine.filesystems)
         out.add({{"device", f.device}, {"fstype", f.fstype}, {"mountpoint", f.mountpoint}},
                 f.read_only ? 1u : 0u);
     }},
    {"halvix_filesystem_files", Type::kGauge,
     "Inodes of each filesystem that keeps a table of them (not btrfs or FAT).",
     &per_filesystem<&FilesystemFigures::files>},
    {"halvix_filesystem_files_free", Type::kGauge, "Free inodes of each such filesystem.",
     &per_filesystem<&FilesystemFigures::files_free>},
};

// Processes, this program itself and the scrape.
const Family kProcessFamilies[] = {
    {"halvix_processes", Type::kGauge,
     "Processes that exist in this program's view of the machine, in any state.",
     [](Samples& out, const Collection& c) { out.add(c.machine.since_boot.processes); }},
    {"halvix_threads", Type::kGauge, "Threads of every process on the machine, in any state.",
     [](Samples& out, const Collection& c) { out.add(c.machine.since_boot.threads); }},
    {"halvix_threads_runnable", Type::kGauge,
     "Threads running on a processor or ready to (procs_running).",
     [](Samples& out, const Collection& c) { out.add(c.machine.since_boot.running); }},
    {"halvix_threads_blocked", Type::kGauge,
     "Threads waiting for a disk or another device (procs_blocked).",
     [](Samples& out, const Collection& c) { out.add(c.machine.since_boot.blocked); }},
    {"halvix_process_cpu_seconds_total", Type::kCounter,
     "Processor time of the busiest processes (with --processes), user and system, since "
     "this program's first reading, ended ones of the group included.",
     &per_group<[](const Collection& c, const ProcessGroup& g) {
       // Ticks become seconds here, with the tick rate of the same reading.
       return seconds(c, g.cpu_ticks);
     }>},
    {"halvix_process_resident_memory_bytes", Type::kGauge,
     "Resident memory of the busiest processes (with --processes) running now.",
     &per_group<[](const Collection&, const ProcessGroup& g) { return g.resident_bytes; }>},
    {"halvix_process_instances", Type::kGauge,
     "Processes of each listed group running now (with --processes).",
     &per_group<[](const Collection&, const ProcessGroup& g) { return g.processes; }>},
    {"process_cpu_seconds_total", Type::kCounter,
     "Processor time of this program, user and system.",
     [](Samples& out, const Collection& c) {
       // The process_ families go without the halvix_ prefix because these are the customary
       // Prometheus names for a program's figures about itself, which ready-made dashboards look
       // for. If the program's own figures are absent, no sample is sent.
       if (c.machine.since_boot.self) out.add(seconds(c, c.machine.since_boot.self->cpu_ticks));
     }},
    {"process_resident_memory_bytes", Type::kGauge, "Resident memory of this program.",
     [](Samples& out, const Collection& c) {
       if (c.machine.since_boot.self) out.add(c.machine.since_boot.self->resident_bytes);
     }},
    {"process_open_fds", Type::kGauge, "Files this program has open.",
     [](Samples& out, const Collection& c) {
       if (c.machine.since_boot.self) out.add(c.machine.since_boot.self->open_files);
     }},
    {"process_start_time_seconds", Type::kGauge,
     "When this program started, in seconds since 1970.",
     [](Samples& out, const Collection& c) {
       // start_time counts ticks since boot, so it is turned into seconds and added to the boot
       // time: boot at 1000 and 12345 ticks at 100 per second give 1123.45. Both parts are
       // required, as either alone would be a wrong moment.
       if (c.machine.since_boot.self && c.machine.since_boot.boot_time)
         out.add(static_cast<double>(*c.machine.since_boot.boot_time) +
                 seconds(c, c.machine.since_boot.self->start_time));
     }},
    {"halvix_collection_duration_seconds", Type::kGauge,
     "How long reading the machine for this scrape took.",
     [](Samples& out, const Collection& c) { out.add(c.duration_seconds); }},
    {"halvix_collection_timestamp_seconds", Type::kGauge,
     "When the reading that this scrape shows started, in seconds since 1970.",
     [](Samples& out, const Collection& c) { out.add(c.timestamp_seconds); }},
    {"halvix_source_success", Type::kGauge,
     "Whether each file read for this scrape could be read (1) or not (0).",
     [](Samples& out, const Collection& c) {
       // Failed files are listed too, with 0. Figures from such a file may merely be missing
       // above, and this sample tells a reader why.
       for (const auto& s : c.machine.since_boot.sources)
         out.add({{"file", s.file}}, s.ok ? 1u : 0u);
     }},
    {"halvix_textfile_mtime_seconds", Type::kGauge,
     "When each *.prom file served from the textfile directory was last written, in "
     "seconds since 1970.",
     [](Samples& out, const Collection& c) {
       // No textfile result at all means no samples, which differs from a result with no files in
       // it only in the error family below.
       if (c.textfiles == nullptr) return;
       // A file needs both a known time and an empty error to be listed, so the presence of its
       // sample also says that it was served. One with an error shows up through
       // halvix_textfile_scrape_error.
       for (const TextfileStatus& f : c.textfiles->files)
         if (f.mtime_seconds && f.error.empty()) out.add({{"file", f.name}}, *f.mtime_seconds);
     }},
    {"halvix_textfile_scrape_error", Type::kGauge,
     "1 when the textfile directory or one of its *.prom files could not be read or served "
     "whole (that file is left out), else 0.",
     [](Samples& out, const Collection& c) {
       // Sent as 0 when all went well, so that an alert has a series to watch; without a textfile
       // result the family is absent.
       if (c.textfiles != nullptr) out.add(c.textfiles->failed() ? 1u : 0u);
     }},
};

// Every family in the order of the text (one table would be too long to read).
const std::span<const Family> kFamilyGroups[] = {kMachineFamilies, kNetworkFamilies,
                                                 kDeviceFamilies, kProcessFamilies};

}  // namespace

// Works in a fixed order: a rough cut, repair, the exact cut, then escaping. The rough cut may
// split a character, but at most three of its bytes remain, so in otherwise sound text the damage
// starts beyond kLabelBytes and the exact cut removes it.
void append_label_value(std::string& out, std::string_view text) {
  // Only what is sent needs checking: the first bytes, a character's length beyond the cut.
  text = text.substr(0, kLabelBytes + 4);
  // Declared outside the if because `text` may view it until the end of the function; inside the
  // block it would be gone before the text is appended.
  std::string repaired;
  // Well-formed text is used where it lies; a copy is made only when something needs repair.
  if (!text::well_formed_utf8(text)) {
    repaired = text::repair_utf8(text);
    text = repaired;
  }
  // Escaping comes last, since a cut after it could part a backslash from the character it
  // protects. The limit therefore applies to the unescaped text: each quote, backslash or line
  // feed adds one byte, so what is sent can be up to twice as long.
  append_escaped(out, text::utf8_prefix(text, kLabelBytes), true);
}

// Neither cuts nor repairs, unlike a label value, so the caller has to pass well-formed UTF-8.
void append_help_text(std::string& out, std::string_view text) { append_escaped(out, text, false); }

// NaN and the infinities are handled first because the format has its own spelling for them, while
// std::to_chars would write "nan" and "inf".
void append_value(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value > 0 ? "+Inf" : "-Inf";
  } else {
    // std::to_chars gives the shortest text that reads back as the same double, whatever the
    // locale, so the decimal point stays a point. 0.1 gives 0.1 and 100000 gives 1e+05. The
    // longest such text has 24 characters, so 32 bytes are enough and the error code needs no
    // test.
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
  }
}

// Keeps whole numbers exact, where a double would begin to round above 2^53. The largest value,
// 18446744073709551615, has 20 digits and fits the 24 bytes.
void append_value(std::string& out, std::uint64_t value) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

// Compares whole names, so "halvix_load1" is found and "halvix_load" is not. The answer does not
// depend on any reading: a family counts as this program's own even while it has no samples.
bool own_metric(std::string_view name) {
  // Searches the groups that render_metrics writes, so a new row is known here without further
  // work; a new table has to be added to kFamilyGroups to be either written or found.
  return std::any_of(std::begin(kFamilyGroups), std::end(kFamilyGroups), [&](const auto& group) {
    return std::any_of(group.begin(), group.end(), [&](const Family& f) { return f.name == name; });
  });
}

// Reads the Collection without changing it and builds the whole text in one string. Families come
// out in table order, so the layout stays the same from one scrape to the next.
std::string render_metrics(const Collection& collection) {
  std::string out;
  // About 100 bytes of HELP and TYPE per family; 60 per labelled sample.
  const auto& k = collection.machine.since_boot;
  // Only an estimate: too low costs a reallocation, too high some spare memory, and the text is
  // the same. With 4 processors, 2 interfaces, 1 disk, 3 filesystems and no process list it
  // reserves 6144 + 1920 + 960 + 300 + 2160 = 11484 bytes.
  out.reserve(6144 + 8 * 60 * k.processors.size() + 8 * 60 * k.network.size() +
              5 * 60 * k.disks.size() + 6 * 120 * collection.machine.filesystems.size() +
              (collection.processes ? 3 * 200 * collection.processes->size() : 0));
  for (const std::span<const Family> group : kFamilyGroups) {
    for (const Family& family : group) {
      // A new object per family, so that its header flag starts unset.
      Samples samples(out, family);
      family.samples(samples, collection);
    }
  }
  // Appended as it stands, with no escaping, so it has to be valid exposition text already. It
  // comes after the last family's complete line and therefore starts on a line of its own.
  if (collection.textfiles != nullptr) out += collection.textfiles->text;
  return out;
}

}  // namespace halvix::exporter
