/*
 * Gathers the fixed facts about the processors and their current mean speed from the text files of
 * /proc and /sys. Both readers start from the kernel's list of online processors and build one
 * sysfs path per number on it. When that list can't be had, they fall back on the cpuinfo text,
 * which gives a count of processors for the facts and a mean of its MHz lines for the speed. The
 * parsers take text alone, while the file readers take the two root descriptors and a scratch
 * string that each read fills anew.
 */
#include "sysinfo/linux/processor_facts.hpp"

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>

#include "sysinfo/linux/proc_text.hpp"

namespace halvix::sysinfo::linux_cpu {
namespace {

constexpr std::uint32_t kMaxProcessors = 8192;  // the kernel's own upper bound (NR_CPUS)

std::string cpu_path(std::uint32_t cpu, std::string_view leaf) {
  return "devices/system/cpu/cpu" + std::to_string(cpu) + "/" + std::string(leaf);
}

// A number file such as core_id; none when missing or negative (-1: not known to the kernel).
std::optional<std::uint64_t> read_number(int dir_fd, const std::string& path, std::string& buf) {
  if (!proc_text::read_whole(dir_fd, path.c_str(), buf)) return std::nullopt;
  return proc_text::leading_number(buf);
}

// An unreadable list and a malformed one both come back empty, so callers have a single case to
// test before they fall back.
std::vector<std::uint32_t> online_processors(int sys_fd, std::string& buf) {
  if (!proc_text::read_whole(sys_fd, "devices/system/cpu/online", buf)) return {};
  return parse_cpu_list(buf);
}

std::uint64_t khz_to_hz(std::uint64_t khz) { return khz * 1000; }

}  // namespace

std::vector<std::uint32_t> parse_cpu_list(std::string_view list) {
  std::vector<std::uint32_t> out;
  while (!list.empty() && (list.back() == '\n' || list.back() == ' ')) list.remove_suffix(1);
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view range = list.substr(0, comma);
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    const std::size_t dash = range.find('-');
    const auto first = proc_text::leading_number(range.substr(0, dash));
    const auto last =
        dash == std::string_view::npos ? first : proc_text::leading_number(range.substr(dash + 1));
    // One bad range discards the whole list, since a partial one would pass for a smaller machine.
    // The upper bound is tested before the loop below, so a range such as "0-4294967295" can't
    // fill memory.
    if (!first || !last || *first > *last || *last >= kMaxProcessors) return {};
    for (std::uint64_t n = *first; n <= *last; ++n) out.push_back(static_cast<std::uint32_t>(n));
  }
  // Overlapping ranges must not count a processor twice, because callers use the size as a count
  // and as a divisor: "2-3,0-2" becomes 0, 1, 2, 3.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string model_name(std::string_view cpuinfo) {
  // x86 and recent ARM kernels say "model name"; MIPS "cpu model"; POWER "cpu".
  for (std::string_view key : {"model name", "cpu model", "cpu"}) {
    if (const auto value = proc_text::keyed_value(cpuinfo, key); value && !value->empty())
      return std::string(*value);
  }
  return {};
}

std::optional<std::uint64_t> cpuinfo_speed(std::string_view cpuinfo) {
  double sum = 0;
  std::uint64_t count = 0;
  while (!cpuinfo.empty()) {
    const std::string_view line = proc_text::next_line(cpuinfo);
    if (!line.starts_with("cpu MHz")) continue;
    if (const auto value = proc_text::keyed_value(line, "cpu MHz")) {
      double mhz = 0;
      const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), mhz);
      // A line with no readable number, or with zero, is left out of the count too, so it doesn't
      // pull the mean down.
      if (error == std::errc() && end != value->data() && mhz > 0) {
        sum += mhz;
        ++count;
      }
    }
  }
  if (count == 0) return std::nullopt;
  // MHz to Hz, with 0.5 added so that the cast rounds to the nearest: 2400 and 3600 give 6000 / 2
  // * 1e6 = 3000000000.
  return static_cast<std::uint64_t>(sum / static_cast<double>(count) * 1e6 + 0.5);
}

ProcessorFacts read_facts(int proc_fd, int sys_fd) {
  ProcessorFacts facts;
  std::string buf;
  // Kept apart from buf, which later reads overwrite: the fallback count below still needs this
  // text.
  std::string cpuinfo;
  proc_text::read_whole(proc_fd, "cpuinfo", cpuinfo);
  facts.model = model_name(cpuinfo);

  std::vector<std::uint32_t> online = online_processors(sys_fd, buf);
  if (online.empty()) {
    // Without /sys, the processors /proc/cpuinfo lists are the online ones.
    std::string_view rest = cpuinfo;
    std::uint32_t n = 0;
    while (!rest.empty())
      if (proc_text::next_line(rest).starts_with("processor")) ++n;
    facts.logical = n;
    return facts;
  }
  facts.logical = static_cast<std::uint32_t>(online.size());

  // Offline processors have no topology: only the online ones are counted, which is what the
  // machine can use now.
  std::set<std::uint64_t> packages;
  // Core ids are unique only within a package, hence the pair: two packages with cores 0 to 3 each
  // give 8 entries, not 4. Hardware threads of one core share a pair and count once.
  std::set<std::pair<std::uint64_t, std::uint64_t>> cores;
  bool complete = true;
  for (std::uint32_t cpu : online) {
    const auto package = read_number(sys_fd, cpu_path(cpu, "topology/physical_package_id"), buf);
    const auto core = read_number(sys_fd, cpu_path(cpu, "topology/core_id"), buf);
    if (!package || !core) {
      // One unreadable id leaves both sockets and cores unset, as counts from only some processors
      // would be too low.
      complete = false;
      break;
    }
    packages.insert(*package);
    cores.emplace(*package, *core);
  }
  if (complete) {
    facts.sockets = static_cast<std::uint32_t>(packages.size());
    facts.cores = static_cast<std::uint32_t>(cores.size());
  }

  // The rated frequency: intel_pstate names it base_frequency, amd-pstate its nominal one.
  // Other drivers give only the range, whose top is a boost frequency, not the base.
  for (std::string_view leaf : {"cpufreq/base_frequency", "cpufreq/amd_pstate_nominal_freq"}) {
    // online.front() is the lowest online number, and exists because an empty list returned above.
    // A figure of 0 counts as absent, and the next name is tried.
    if (const auto khz = read_number(sys_fd, cpu_path(online.front(), leaf), buf); khz && *khz) {
      facts.base_hz = khz_to_hz(*khz);
      break;
    }
  }
  return facts;
}

std::optional<std::uint64_t> SpeedReader::read(int proc_fd, int sys_fd) {
  const std::vector<std::uint32_t> online = online_processors(sys_fd, buffer_);
  std::uint64_t sum = 0;
  // An empty list starts as incomplete, which also keeps the division below from dividing by zero.
  bool complete = !online.empty();
  for (std::uint32_t cpu : online) {
    path_ = cpu_path(cpu, "cpufreq/scaling_cur_freq");
    const auto khz = read_number(sys_fd, path_, buffer_);
    if (!khz || *khz == 0) {
      // A single processor without a figure drops the sum so far, so the result never mixes the
      // two sources or averages only some processors.
      complete = false;
      break;
    }
    sum += *khz;
  }
  // The mean is taken in whole kHz before scaling: 2000000 and 3000001 give 2500000 kHz, so
  // 2500000000 Hz.
  if (complete) return khz_to_hz(sum / online.size());
  if (!proc_text::read_whole(proc_fd, "cpuinfo", buffer_)) return std::nullopt;
  return cpuinfo_speed(buffer_);
}

}  // namespace halvix::sysinfo::linux_cpu
