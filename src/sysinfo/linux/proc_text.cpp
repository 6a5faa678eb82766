/*
 * Turns the text of procfs and sysfs files into figures, names and rows, with no state kept
 * between calls. The parsers share a few cursor helpers: next_line takes one line off the front of
 * a view, and next_number, skip_field or next_field take fields off that line, so the order of the
 * calls is the order of the columns. Files of "Key: value" lines go through keyed_value and
 * leading_number instead, which leave the caller's view where it was. Text that is missing or
 * malformed ends in an empty optional, a zero or a skipped line, depending on the parser. Many
 * results are views, so the text must outlive them.
 */
#include "sysinfo/linux/proc_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "sysinfo/counter_totals.hpp"
#include "text/utf8.hpp"

namespace halvix::sysinfo::proc {
namespace {

// Steps over one field whatever it holds, which next_number can't do: that one stops at the first
// character that is no digit. Only spaces separate fields here, not tabs. At the end of the text
// it leaves an empty view, from which later reads give 0.
void skip_field(std::string_view& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  while (i < s.size() && s[i] != ' ') ++i;
  s.remove_prefix(i);
}

// A path that ends in '/' gives an empty name, which extends then turns down.
std::string_view basename_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// A carriage return is dropped at the end only; at the front it stays and counts as text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A "Key: N kB" line of meminfo in bytes; none when absent or not a number.
std::optional<std::uint64_t> kib(std::string_view meminfo, std::string_view key) {
  const auto value = keyed_value(meminfo, key);
  if (!value) return std::nullopt;
  const auto n = leading_number(*value);
  if (!n) return std::nullopt;
  return saturating_mul(*n, 1024);
}

constexpr std::uint32_t kMaxProcessors = 8192;  // the kernel's own upper bound (NR_CPUS)

// The candidate must be strictly longer, since an equal name would add nothing to comm. An empty
// comm is extended by any candidate that isn't empty.
bool extends(std::string_view comm, std::string_view candidate) {
  return candidate.size() > comm.size() && candidate.substr(0, comm.size()) == comm;
}

// `key` includes its colon, as the match is by prefix from the start of the line. `found` tells a
// line that says 0 from a line that isn't there, as both return 0.
std::uint64_t memory_field(std::string_view meminfo, std::string_view key, bool& found) {
  found = false;
  while (!meminfo.empty()) {
    std::string_view line = next_line(meminfo);
    if (line.substr(0, key.size()) == key) {
      line.remove_prefix(key.size());
      found = true;
      return saturating_mul(next_number(line), 1024);  // meminfo counts KiB
    }
  }
  return 0;
}

}  // namespace

// Eats blanks, sign and digits from `s` and stops there. For "-1 7" the first call returns 0 and
// leaves " 7", so a negative column doesn't shift those after it. A word is not skipped: on "abc
// 7" each call returns 0 and `s` stays at "abc", so use skip_field for columns that may hold text.
std::uint64_t next_number(std::string_view& s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = i < s.size() && s[i] == '-';
  if (negative) ++i;
  std::uint64_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = saturating_add(saturating_mul(v, 10), static_cast<std::uint64_t>(s[i] - '0'));
    ++i;
  }
  s.remove_prefix(i);
  return negative ? 0 : v;
}

// Without a line break the whole rest is the line and `s` becomes empty. Each call on text that
// isn't empty takes at least one byte, so loops that run until `s` is empty end, and a final line
// break yields no extra empty line.
std::string_view next_line(std::string_view& s) {
  const std::size_t end = s.find('\n');
  const std::string_view line = s.substr(0, end);
  s.remove_prefix(end == std::string_view::npos ? s.size() : end + 1);
  return line;
}

// The key ends at the first colon and is compared whole, so asking for "Cached" passes over
// "SwapCached: 4 kB". The value may hold further colons, and may be empty.
std::optional<std::string_view> keyed_value(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const std::string_view line = next_line(text);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (trim(line.substr(0, colon)) == key) return trim(line.substr(colon + 1));
  }
  return std::nullopt;
}

std::string_view sysfs_value(std::string_view text) { return trim(next_line(text)); }

// The size test comes first because it makes line[key.size()] a valid index. The '=' right after
// the key keeps a longer key with the same start from matching; the value is returned untrimmed
// and may be empty.
std::optional<std::string_view> uevent_value(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const std::string_view line = next_line(text);
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
      return line.substr(key.size() + 1);
  }
  return std::nullopt;
}

// Works on its own copy of the view, so the caller's position doesn't move. Unlike next_number it
// tells a missing number from 0, and it ignores what follows the digits: "12 kB" gives 12, "-3"
// gives none.
std::optional<std::uint64_t> leading_number(std::string_view text) {
  text = trim(text);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  return next_number(text);
}

// Guest time needs no term of its own, as the kernel already counts it within user and nice. With
// user 100, system 50, idle 800, iowait 40, irq 5, softirq 5 and the rest 0, busy is 160 and idle
// 840.
CpuTimes busy_and_idle(const std::array<std::uint64_t, kCpuModes>& t) {
  // user nice system idle iowait irq softirq steal
  return {.busy = t[0] + t[1] + t[2] + t[5] + t[6] + t[7], .idle = t[3] + t[4]};
}

std::optional<ProcessUids> parse_uids(std::string_view status) {
  const auto line = keyed_value(status, "Uid");
  if (!line) return std::nullopt;
  std::string_view fields = *line;
  std::uint64_t ids[3];
  for (std::uint64_t& id : ids) {
    // leading_number only checks that a number is there; the next_number below is what moves
    // `fields` on. The line's fourth id, the filesystem one, is left unread.
    if (!leading_number(fields)) return std::nullopt;
    id = next_number(fields);
  }
  return ProcessUids{.real = ids[0], .effective = ids[1], .saved = ids[2]};
}

std::optional<ProcessStat> parse_process_stat(std::string_view text) {
  // "pid (comm) state ...": comm may hold spaces and parentheses, so it ends at the last ')'.
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return std::nullopt;
  ProcessStat p;
  p.comm = text.substr(open + 1, close - open - 1);
  // From here on the fields are read strictly in order, numbered as in proc(5), with the state as
  // field 3. Each skip loop names the fields it passes: 5 to 8 are four skips, which puts field 9
  // next. Adding a field means splitting such a loop without changing its total. A text that ends
  // early leaves the remaining numbers 0.
  std::string_view fields = text.substr(close + 1);
  if (const std::size_t letter = fields.find_first_not_of(' '); letter != std::string_view::npos)
    p.state = fields[letter];
  skip_field(fields);              // 3 state
  p.parent = next_number(fields);  // 4
  for (int i = 5; i < 9; ++i) skip_field(fields);
  p.flags = next_number(fields);  // 9
  for (int i = 10; i < 14; ++i) skip_field(fields);
  p.utime = next_number(fields);  // 14
  p.stime = next_number(fields);  // 15
  for (int i = 16; i < 19; ++i) skip_field(fields);
  {
    // 19 nice, the one signed field read here.
    const std::size_t at = fields.find_first_not_of(' ');
    const bool negative = at != std::string_view::npos && fields[at] == '-';
    if (negative) fields.remove_prefix(at + 1);
    // next_number would read a negative value as 0, so the sign is taken off first and put back
    // below: "-5" gives magnitude 5, then -5. The cap keeps the cast to a signed type in range
    // whatever the text says.
    const std::uint64_t magnitude = std::min<std::uint64_t>(next_number(fields), 1000);
    p.nice =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  }
  p.threads = next_number(fields);     // 20
  skip_field(fields);                  // 21 itrealvalue
  p.start_time = next_number(fields);  // 22
  skip_field(fields);                  // 23 vsize
  p.rss = next_number(fields);         // 24
  skip_field(fields);                  // 25 rsslim
  p.code_start = next_number(fields);  // 26 startcode
  return p;
}

// "ls\0-l\0" gives "ls" and "-l": the last NUL ends an argument and doesn't start an empty one.
// Empty arguments between two NULs are kept, and a tail without its NUL still counts as an
// argument.
std::vector<std::string_view> split_arguments(std::string_view cmdline) {
  std::vector<std::string_view> arguments;
  while (!cmdline.empty()) {
    const std::size_t end = cmdline.find('\0');
    arguments.push_back(cmdline.substr(0, end));
    if (end == std::string_view::npos) break;
    cmdline.remove_prefix(end + 1);
  }
  return arguments;
}

std::optional<MemorySplit> parse_smaps_rollup(std::string_view text) {
  const auto kb = [&](std::string_view key) -> std::optional<std::uint64_t> {
    const auto value = keyed_value(text, key);
    return value ? leading_number(*value) : std::nullopt;
  };
  const auto private_clean = kb("Private_Clean"), private_dirty = kb("Private_Dirty");
  const auto shared_clean = kb("Shared_Clean"), shared_dirty = kb("Shared_Dirty");
  // All four lines are required, since a sum over some of them would pass for a smaller but
  // complete figure.
  if (!private_clean || !private_dirty || !shared_clean || !shared_dirty) return std::nullopt;
  return MemorySplit{saturating_mul(saturating_add(*private_clean, *private_dirty), 1024),
                     saturating_mul(saturating_add(*shared_clean, *shared_dirty), 1024)};
}

std::optional<std::uint64_t> parse_boot_time(std::string_view stat) {
  while (!stat.empty()) {
    std::string_view line = next_line(stat);
    // The space is part of the prefix, so the key matches whole. The first such line decides:
    // without a number after it the result is none.
    if (line.starts_with("btime ")) {
      line.remove_prefix(6);
      return leading_number(line);
    }
  }
  return std::nullopt;
}

// Tries at most two arguments, each cut to its last path component. For comm "gnome-terminal-" (15
// bytes) and argv[0] "/usr/libexec/gnome-terminal-server" the first one extends comm and is
// returned, as a view into `cmdline`.
std::string_view long_name_from_cmdline(std::string_view comm, std::string_view cmdline) {
  for (int i = 0; i < 2 && !cmdline.empty(); ++i) {
    const std::size_t end = cmdline.find('\0');
    const std::string_view candidate = basename_of(cmdline.substr(0, end));
    if (extends(comm, candidate)) return candidate;
    cmdline.remove_prefix(end == std::string_view::npos ? cmdline.size() : end + 1);
  }
  return {};
}

std::string_view long_name_from_exe(std::string_view comm, std::string_view exe_target) {
  constexpr std::string_view kDeleted = " (deleted)";
  // The suffix has to go before the comparison, or a short comm would seem extended by "
  // (deleted)" alone.
  if (exe_target.size() > kDeleted.size() &&
      exe_target.substr(exe_target.size() - kDeleted.size()) == kDeleted)
    exe_target.remove_suffix(kDeleted.size());
  const std::string_view candidate = basename_of(exe_target);
  return extends(comm, candidate) ? candidate : std::string_view{};
}

std::string shown_name(std::string_view chosen, std::string_view pid) {
  // Repair comes before the cut, because U+FFFD takes three bytes and can make the text longer;
  // the limit has to hold for the repaired text.
  std::string name(text::utf8_prefix(text::repair_utf8(chosen), kNameBytes));
  // Nothing to go by: say so rather than show a blank row.
  if (name.empty()) name = std::string("<no name> Process ").append(pid);
  return name;
}

MemoryFigures parse_meminfo(std::string_view meminfo) {
  MemoryFigures m;
  bool found = false;
  m.total = memory_field(meminfo, "MemTotal:", found);
  // `found` is overwritten by each call, so the test below speaks of MemAvailable alone. A
  // MemAvailable of 0 is kept and doesn't fall back to MemFree.
  m.available = memory_field(meminfo, "MemAvailable:", found);
  // Kernels before 3.14 have no MemAvailable; free memory is the nearest figure they give.
  if (!found) m.available = memory_field(meminfo, "MemFree:", found);
  m.detail.committed = kib(meminfo, "Committed_AS");
  m.detail.cached = kib(meminfo, "Cached");
  m.detail.swap_total = kib(meminfo, "SwapTotal");
  m.swap_free = kib(meminfo, "SwapFree");
  // Used swap is derived only when both figures are there, and stops at 0 if free exceeds total,
  // where an unsigned subtraction would wrap to a huge number. A total of 2048 kB with 512 kB free
  // gives 1536 KiB, or 1572864 bytes.
  if (m.swap_free && m.detail.swap_total)
    m.detail.swap_used =
        *m.detail.swap_total > *m.swap_free ? *m.detail.swap_total - *m.swap_free : 0;
  m.buffers = kib(meminfo, "Buffers");
  return m;
}

std::optional<std::uint64_t> parse_uptime(std::string_view uptime) {
  // Reading stops at the decimal point, so "350735.47 234388.90" gives 350735.
  return leading_number(uptime);
}

std::optional<std::uint64_t> parse_loadavg_threads(std::string_view loadavg) {
  // "0.52 0.58 0.59 1/269 10002": three averages, then running/all scheduling entities.
  constexpr std::string_view kBlanks = " \t\n";
  std::string_view field;
  for (int i = 0; i < 4; ++i) {
    const std::size_t start = loadavg.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return std::nullopt;
    loadavg.remove_prefix(start);
    field = loadavg.substr(0, loadavg.find_first_of(kBlanks));
    loadavg.remove_prefix(field.size());
  }
  const std::size_t slash = field.find('/');
  // Both sides of the slash must be digits throughout. leading_number alone would accept a field
  // such as "1/269x".
  const auto digits = [](std::string_view t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (slash == std::string_view::npos || !digits(field.substr(0, slash)) ||
      !digits(field.substr(slash + 1)))
    return std::nullopt;
  return leading_number(field.substr(slash + 1));
}

// Case matters: 't' is a tracing stop and joins 'T', while 'x' falls to the default.
ProcessState state_from_letter(char letter) {
  switch (letter) {
    case 'R':
      return ProcessState::running;
    case 'D':
      return ProcessState::disk_wait;
    case 'I':
      return ProcessState::idle;
    case 'T':
    case 't':
      return ProcessState::stopped;
    case 'Z':
    case 'X':
      return ProcessState::zombie;
    default:
      return ProcessState::sleeping;
  }
}

// keyed_value compares whole keys, so the "cancelled_write_bytes" line of the same file isn't
// taken for "write_bytes".
std::optional<std::uint64_t> parse_io(std::string_view io) {
  const auto read = keyed_value(io, "read_bytes");
  const auto write = keyed_value(io, "write_bytes");
  if (!read || !write) return std::nullopt;
  const auto r = leading_number(*read);
  const auto w = leading_number(*write);
  if (!r || !w) return std::nullopt;
  return saturating_add(*r, *w);
}

std::vector<std::uint32_t> parse_cpu_list(std::string_view list) {
  std::vector<std::uint32_t> out;
  parse_cpu_list(list, out);
  return out;
}

// "0-3,8" gives 0, 1, 2, 3, 8. The result is sorted and free of duplicates even if ranges overlap
// or come out of order.
void parse_cpu_list(std::string_view list, std::vector<std::uint32_t>& out) {
  out.clear();
  while (!list.empty() && (list.back() == '\n' || list.back() == ' ')) list.remove_suffix(1);
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view range = list.substr(0, comma);
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    const std::size_t dash = range.find('-');
    const auto first = leading_number(range.substr(0, dash));
    const auto last =
        dash == std::string_view::npos ? first : leading_number(range.substr(dash + 1));
    // One bad range empties the whole list, so that a caller never gets part of it. The upper
    // bound is tested before the loop below runs, which limits how much one range can add. An
    // empty range, as in "0,,3", has no number and counts as bad.
    if (!first || !last || *first > *last || *last >= kMaxProcessors) {
      out.clear();
      return;
    }
    for (std::uint64_t n = *first; n <= *last; ++n) out.push_back(static_cast<std::uint32_t>(n));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

// The order of keys is the order of preference, not of lines in the text. Keys match whole, so
// "cpu" isn't confused with "cpu MHz", and a key whose first value is empty gives way to the next
// key.
std::string model_name(std::string_view cpuinfo) {
  // x86 and recent ARM kernels say "model name"; MIPS "cpu model"; POWER "cpu".
  for (std::string_view key : {"model name", "cpu model", "cpu"}) {
    if (const auto value = keyed_value(cpuinfo, key); value && !value->empty())
      return std::string(*value);
  }
  return {};
}

std::optional<std::uint64_t> cpuinfo_speed(std::string_view cpuinfo) {
  double sum = 0;
  std::uint64_t count = 0;
  while (!cpuinfo.empty()) {
    const std::string_view line = next_line(cpuinfo);
    if (!line.starts_with("cpu MHz")) continue;
    if (const auto value = keyed_value(line, "cpu MHz")) {
      double mhz = 0;
      const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), mhz);
      // from_chars also accepts "inf" and "nan"; the two range tests turn both away, since a
      // comparison with NaN is false. The upper limit also keeps the result within 64 bits.
      if (error == std::errc() && end != value->data() && mhz > 0 && mhz < 1e7) {
        sum += mhz;
        ++count;
      }
    }
  }
  if (count == 0) return std::nullopt;
  // The mean goes from MHz to Hz, and 0.5 makes the cast round to the nearest: 2400 and 3000 MHz
  // give 2700000000.
  return static_cast<std::uint64_t>(sum / static_cast<double>(count) * 1e6 + 0.5);
}

// Splits at the colon rather than at a blank, because the first counter may follow the colon
// directly, as in "eth0:123". Columns missing from the line read as 0, and the names stay views
// into `text`.
void parse_net_dev(std::string_view text, std::vector<DeviceRow>& rows) {
  rows.clear();
  next_line(text);  // two header lines
  next_line(text);
  while (!text.empty()) {
    std::string_view line = next_line(text);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    line.remove_prefix(colon + 1);
    DeviceRow& row = rows.emplace_back();
    row.name = name;
    for (auto& v : row.fields) v = next_number(line);
  }
}

void parse_diskstats(std::string_view text, std::vector<DeviceRow>& rows) {
  rows.clear();
  while (!text.empty()) {
    std::string_view line = next_line(text);
    next_number(line);  // major
    next_number(line);  // minor
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    const std::size_t end = line.find(' ');
    // A line that ends with the name, or before it, has no counters and gives no row.
    if (end == std::string_view::npos) continue;
    DeviceRow& row = rows.emplace_back();
    row.name = line.substr(0, end);
    line.remove_prefix(end);
    // reads, merged, sectors read, ms, writes, merged, sectors written, ms, in flight, I/O ms
    for (auto& v : row.fields) v = next_number(line);
  }
}

// Everything is reset first, so a line missing from this text can't leave the figure of an earlier
// reading behind. Clearing the vector keeps its capacity for repeated readings.
void parse_stat(std::string_view stat, StatFigures& out) {
  out.all.reset();
  out.processors.clear();
  out.boot_time.reset();
  out.running.reset();
  out.blocked.reset();
  while (!stat.empty()) {
    std::string_view line = next_line(stat);
    const std::size_t end = line.find_first_of(" \t");
    const std::string_view key = line.substr(0, end);
    line.remove_prefix(key.size());
    if (key == "cpu") {
      auto& all = out.all.emplace();
      for (auto& t : all) t = next_number(line);
    } else if (key.size() > 3 && key.starts_with("cpu")) {
      std::string_view digits = key.substr(3);
      const auto number = leading_number(digits);
      // The digits must fill the rest of the key, so neither "cpufreq" nor "cpu1x" counts as a
      // processor. Numbers come from the key and not from the position, so gaps left by offline
      // processors survive.
      if (!number || digits.find_first_not_of("0123456789") != std::string_view::npos ||
          *number >= kMaxProcessors)
        continue;
      ProcessorTicks& cpu = out.processors.emplace_back();
      cpu.number = static_cast<std::uint32_t>(*number);
      for (auto& t : cpu.ticks) t = next_number(line);
    } else if (key == "btime") {
      out.boot_time = leading_number(line);
    } else if (key == "procs_running") {
      out.running = leading_number(line);
    } else if (key == "procs_blocked") {
      out.blocked = leading_number(line);
    }
  }
}

std::optional<LoadAverages> parse_load_averages(std::string_view loadavg) {
  double values[3];
  for (double& v : values) {
    while (!loadavg.empty() && blank(loadavg.front())) loadavg.remove_prefix(1);
    const char* end = loadavg.data() + loadavg.size();
    // from_chars doesn't skip blanks, hence the loop above, and ignores the locale, so '.' is the
    // decimal point everywhere. The fixed format takes no exponent: "1e3" reads as 1 and leaves
    // "e3", which makes the next value fail.
    const auto [ptr, ec] = std::from_chars(loadavg.data(), end, v, std::chars_format::fixed);
    if (ec != std::errc() || !std::isfinite(v) || v < 0) return std::nullopt;
    loadavg.remove_prefix(static_cast<std::size_t>(ptr - loadavg.data()));
  }
  return LoadAverages{values[0], values[1], values[2]};
}

PressureTotals parse_pressure(std::string_view text) {
  PressureTotals out;
  while (!text.empty()) {
    const std::string_view line = next_line(text);
    const std::size_t at = line.find(" total=");
    if (at == std::string_view::npos) continue;
    // 7 is the length of " total=". A line kind that isn't listed leaves its total empty, which
    // differs from a total of 0.
    const auto total = leading_number(line.substr(at + 7));
    if (line.starts_with("some "))
      out.some_us = total;
    else if (line.starts_with("full "))
      out.full_us = total;
  }
  return out;
}

namespace {

// The next space-separated field of a mountinfo line.
std::string_view next_field(std::string_view& line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  // At the end of the line this returns an empty view, and does so on each further call;
  // parse_mountinfo tells a short line by that.
  const std::string_view field = line.substr(0, line.find(' '));
  line.remove_prefix(field.size());
  return field;
}

// The kernel writes space, tab, line feed and backslash in a mount's fields as \ooo.
std::string unescape_octal(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t j) { return field[j] >= '0' && field[j] <= '7'; };
    // The backslash needs three octal digits after it; otherwise it is copied as it stands. "\040"
    // gives 0*64 + 4*8 + 0 = 32, a space.
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      // Three octal digits reach 511, more than a byte holds, so "\777" stays as four plain
      // characters.
      if (value <= 0xff) {
        out += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// Whether a comma-separated option list holds `option` as a whole word.
bool has_option(std::string_view options, std::string_view option) {
  // Compares whole words between commas, so "errors=remount-ro" doesn't count as "ro".
  while (!options.empty()) {
    const std::size_t comma = options.find(',');
    if (options.substr(0, comma) == option) return true;
    if (comma == std::string_view::npos) break;
    options.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

void parse_mountinfo(std::string_view text, std::vector<MountLine>& out) {
  out.clear();
  while (!text.empty()) {
    std::string_view line = next_line(text);
    next_field(line);  // mount id
    next_field(line);  // parent id
    const std::string_view device = next_field(line);
    next_field(line);  // root within the filesystem
    const std::string_view mountpoint = next_field(line);
    const std::string_view options = next_field(line);
    // Optional fields up to a lone "-".
    std::string_view field;
    // There may be no optional field at all, or several such as "shared:1 master:2", so the
    // columns after them can only be found by the "-". The empty field ends the loop on a line
    // without one.
    do field = next_field(line);
    while (!field.empty() && field != "-");
    if (field.empty() || device.find(':') == std::string_view::npos || mountpoint.empty()) continue;
    const std::string_view fstype = next_field(line);
    const std::string_view source = next_field(line);
    const std::string_view super_options = next_field(line);
    if (fstype.empty()) continue;
    // The device number remains a view into `text`, while the other names are unescaped into
    // strings of their own. Splitting comes before unescaping, as a space restored earlier would
    // break a field in two.
    out.push_back({device, unescape_octal(mountpoint), unescape_octal(fstype),
                   unescape_octal(source),
                   has_option(options, "ro") || has_option(super_options, "ro")});
  }
}

std::vector<FilesystemType> filesystem_types(std::string_view text) {
  std::vector<FilesystemType> out;
  while (!text.empty()) {
    std::string_view line = next_line(text);
    // Lines read "nodev", tab, name, or just tab, name; once the marker is off, trim removes the
    // tab in both cases.
    const bool nodev = line.starts_with("nodev");
    if (nodev) line.remove_prefix(5);
    const std::string_view name = trim(line);
    if (!name.empty()) out.push_back({std::string(name), nodev});
  }
  return out;
}

}  // namespace halvix::sysinfo::proc
