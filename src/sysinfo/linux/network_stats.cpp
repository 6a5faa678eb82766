/*
 * Takes single counters out of the text tables of /proc/net and hands them on as optional numbers,
 * where none means that the figure could not be found or parsed. Two lookups do the searching: one
 * for lines that alternate keys and numbers, one for a line of names above a line of values. The
 * read functions fetch a file through SourceFiles, clear their part of the output first and fill
 * it from the text. Since SourceFiles keeps one buffer, a text has to be parsed before the next
 * file is read.
 */
#include "sysinfo/linux/network_stats.hpp"

#include <unistd.h>

#include <charconv>

#include "sysinfo/counter_totals.hpp"
#include "sysinfo/linux/proc_text.hpp"

namespace halvix::sysinfo::linux_network_stats {

namespace {

// Takes the next word off the front of `line`, so that repeated calls walk along it; an empty word
// means that the line is used up.
std::string_view next_word(std::string_view& line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  const std::size_t end = line.find_first_of(" \t");
  const std::string_view word = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return word;
}

std::optional<std::uint64_t> number(std::string_view word) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The whole word has to be digits that fit 64 bits: "12x", "-1" and an empty word all give none.
  if (word.empty() || error != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// The first line that starts with `label` and a blank, with the label taken off.
std::optional<std::string_view> line_of(std::string_view& text, std::string_view label) {
  while (!text.empty()) {
    std::string_view line = proc::next_line(text);
    // The blank after the label is required, so a label that is only the start of a longer word
    // does not match.
    if (line.starts_with(label) && line.substr(label.size()).starts_with(' '))
      return line.substr(label.size());
  }
  return std::nullopt;
}

std::optional<std::uint64_t> single_number(std::optional<std::string_view> text) {
  return text ? proc::leading_number(*text) : std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> labelled_value(std::string_view text, std::string_view label,
                                            std::string_view key) {
  auto line = line_of(text, label);
  if (!line) return std::nullopt;
  // Words are compared one by one: in "TCP: inuse 9 orphan 0 tw 3" the key "tw" passes four words
  // and gives 3. A key that ends its line gives none.
  for (std::string_view word = next_word(*line); !word.empty(); word = next_word(*line))
    if (word == key) return number(next_word(*line));
  return std::nullopt;
}

std::optional<std::uint64_t> table_value(std::string_view text, std::string_view label,
                                         std::string_view key) {
  auto names = line_of(text, label);
  // The first search moved `text` past the line of names, so the same search now finds the line of
  // values. The order of the two calls matters.
  auto values = line_of(text, label);
  if (!names || !values) return std::nullopt;
  // Both lines advance together, so the position of a name picks its number: names "InErrs
  // OutRsts" over values "0 17" give 17 for OutRsts.
  for (std::string_view name = next_word(*names); !name.empty(); name = next_word(*names)) {
    const std::string_view value = next_word(*values);
    if (name == key) return number(value);
  }
  return std::nullopt;
}

void parse_sockstat(std::string_view text, std::uint64_t page_bytes, SocketCounts& out) {
  // With pages of 4096 bytes a count of 3 becomes 12288; a missing count stays none instead of
  // turning into 0 bytes.
  const auto pages = [&](std::optional<std::uint64_t> n) {
    return n ? std::optional(saturating_mul(*n, page_bytes)) : std::nullopt;
  };
  out.used = labelled_value(text, "sockets:", "used");
  out.tcp_inuse = labelled_value(text, "TCP:", "inuse");
  out.tcp_orphan = labelled_value(text, "TCP:", "orphan");
  out.tcp_tw = labelled_value(text, "TCP:", "tw");
  out.tcp_alloc = labelled_value(text, "TCP:", "alloc");
  // The kernel counts their buffers in pages.
  out.tcp_mem_bytes = pages(labelled_value(text, "TCP:", "mem"));
  out.udp_inuse = labelled_value(text, "UDP:", "inuse");
  out.udp_mem_bytes = pages(labelled_value(text, "UDP:", "mem"));
}

void parse_sockstat6(std::string_view text, SocketCounts& out) {
  out.tcp6_inuse = labelled_value(text, "TCP6:", "inuse");
  out.udp6_inuse = labelled_value(text, "UDP6:", "inuse");
}

void read_sockets(proc::SourceFiles& files, SinceBoot& out) {
  out.sockets = {};
  static const std::uint64_t page_bytes = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  if (const auto text = files.read("/proc/net/sockstat"))
    parse_sockstat(*text, page_bytes, out.sockets);
  // Asked before the read, because a read that fails would be noted in the log as a failure.
  if (!files.exists("/proc/net/sockstat6")) return;
  if (const auto text = files.read("/proc/net/sockstat6")) parse_sockstat6(*text, out.sockets);
}

void read_tcp(proc::SourceFiles& files, SinceBoot& out) {
  out.tcp = {};
  if (const auto snmp = files.read("/proc/net/snmp")) {
    out.tcp.retrans_segs = table_value(*snmp, "Tcp:", "RetransSegs");
    out.tcp.out_rsts = table_value(*snmp, "Tcp:", "OutRsts");
    out.tcp.in_errs = table_value(*snmp, "Tcp:", "InErrs");
  }
  if (const auto netstat = files.read("/proc/net/netstat")) {
    out.tcp.listen_overflows = table_value(*netstat, "TcpExt:", "ListenOverflows");
    out.tcp.listen_drops = table_value(*netstat, "TcpExt:", "ListenDrops");
  }
}

void read_conntrack(proc::SourceFiles& files, SinceBoot& out) {
  constexpr std::string_view count = "/proc/sys/net/netfilter/nf_conntrack_count";
  constexpr std::string_view limit = "/proc/sys/net/netfilter/nf_conntrack_max";
  out.kernel_counts.conntrack_entries.reset();
  out.kernel_counts.conntrack_limit.reset();
  // Without the module there is no table: no entries, rather than none in use.
  if (!files.exists(count)) return;
  // The number is taken out at once, as the read of the limit reuses the buffer that this text
  // lies in.
  out.kernel_counts.conntrack_entries = single_number(files.read(count));
  out.kernel_counts.conntrack_limit = single_number(files.read(limit));
}

}  // namespace halvix::sysinfo::linux_network_stats
