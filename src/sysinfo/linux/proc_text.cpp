#include "sysinfo/linux/proc_text.hpp"

#include "sysinfo/counter_totals.hpp"
#include "sysinfo/utf8.hpp"

namespace halvix::sysinfo::proc {
namespace {

void skip_field(std::string_view& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  while (i < s.size() && s[i] != ' ') ++i;
  s.remove_prefix(i);
}

std::string_view basename_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool extends(std::string_view comm, std::string_view candidate) {
  return candidate.size() > comm.size() && candidate.substr(0, comm.size()) == comm;
}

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

std::string_view next_line(std::string_view& s) {
  const std::size_t end = s.find('\n');
  const std::string_view line = s.substr(0, end);
  s.remove_prefix(end == std::string_view::npos ? s.size() : end + 1);
  return line;
}

void parse_cpu_lines(std::string_view stat, std::vector<CpuLine>& out) {
  out.clear();
  while (!stat.empty()) {
    std::string_view line = next_line(stat);
    if (line.substr(0, 3) != "cpu") break;  // the processor lines come first
    line.remove_prefix(3);
    CpuLine cpu;
    if (!line.empty() && line[0] != ' ') cpu.number = static_cast<long>(next_number(line));
    // user nice system idle iowait irq softirq steal; guest time is already inside user.
    std::uint64_t f[8];
    for (auto& v : f) v = next_number(line);
    cpu.times.busy = f[0] + f[1] + f[2] + f[5] + f[6] + f[7];
    cpu.times.idle = f[3] + f[4];
    out.push_back(cpu);
  }
}

std::optional<ProcessStat> parse_process_stat(std::string_view text) {
  // "pid (comm) state ...": comm may hold spaces and parentheses, so it ends at the last ')'.
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return std::nullopt;
  ProcessStat p;
  p.comm = text.substr(open + 1, close - open - 1);
  std::string_view fields = text.substr(close + 1);
  skip_field(fields);              // 3 state
  p.parent = next_number(fields);  // 4
  for (int i = 5; i < 9; ++i) skip_field(fields);
  p.flags = next_number(fields);  // 9
  for (int i = 10; i < 14; ++i) skip_field(fields);
  p.utime = next_number(fields);  // 14
  p.stime = next_number(fields);  // 15
  for (int i = 16; i < 22; ++i) skip_field(fields);
  p.start_time = next_number(fields);  // 22
  skip_field(fields);                  // 23 vsize
  p.rss = next_number(fields);         // 24
  return p;
}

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
  if (exe_target.size() > kDeleted.size() &&
      exe_target.substr(exe_target.size() - kDeleted.size()) == kDeleted)
    exe_target.remove_suffix(kDeleted.size());
  const std::string_view candidate = basename_of(exe_target);
  return extends(comm, candidate) ? candidate : std::string_view{};
}

std::string shown_name(std::string_view chosen, std::string_view pid) {
  std::string name = repair_utf8(chosen);
  // Nothing to go by: say so rather than show a blank row.
  if (name.empty()) name = std::string("<no name> Process ").append(pid);
  return name;
}

MemoryFigures parse_meminfo(std::string_view meminfo) {
  MemoryFigures m;
  bool found = false;
  m.total = memory_field(meminfo, "MemTotal:", found);
  m.available = memory_field(meminfo, "MemAvailable:", found);
  // Kernels before 3.14 have no MemAvailable; free memory is the nearest figure they give.
  if (!found) m.available = memory_field(meminfo, "MemFree:", found);
  return m;
}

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
    std::uint64_t f[9];
    for (auto& v : f) v = next_number(line);  // rx bytes ... tx bytes
    rows.push_back({name, f[0], f[8]});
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
    if (end == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, end);
    line.remove_prefix(end);
    std::uint64_t f[7];  // reads, merged, sectors read, ms, writes, merged, sectors written
    for (auto& v : f) v = next_number(line);
    rows.push_back({name, f[2], f[6]});
  }
}

}  // namespace halvix::sysinfo::proc
