#include "sysinfo/linux/processors.hpp"

#include <charconv>
#include <set>
#include <utility>

#include "sysinfo/linux/proc_file.hpp"
#include "sysinfo/linux/proc_text.hpp"

namespace halvix::sysinfo::linux_cpu {
namespace {

std::string cpu_path(std::uint32_t cpu, std::string_view leaf) {
  return "devices/system/cpu/cpu" + std::to_string(cpu) + "/" + std::string(leaf);
}

// A number file such as core_id; none when missing or negative (-1: not known to the kernel).
std::optional<std::uint64_t> read_number(int dir_fd, const std::string& path, std::string& buf) {
  if (!proc::read_whole(dir_fd, path.c_str(), buf)) return std::nullopt;
  return proc::leading_number(buf);
}

std::vector<std::uint32_t> online_processors(int sys_fd, std::string& buf) {
  if (!proc::read_whole(sys_fd, "devices/system/cpu/online", buf)) return {};
  return proc::parse_cpu_list(buf);
}

std::uint64_t khz_to_hz(std::uint64_t khz) { return khz * 1000; }

}  // namespace

ProcessorFacts read_facts(int proc_fd, int sys_fd) {
  ProcessorFacts facts;
  std::string buf;
  std::string cpuinfo;
  proc::read_whole(proc_fd, "cpuinfo", cpuinfo);
  facts.model = proc::model_name(cpuinfo);

  std::vector<std::uint32_t> online = online_processors(sys_fd, buf);
  if (online.empty()) {
    // Without /sys, the processors /proc/cpuinfo lists are the online ones.
    std::string_view rest = cpuinfo;
    std::uint32_t n = 0;
    while (!rest.empty())
      if (proc::next_line(rest).starts_with("processor")) ++n;
    facts.logical = n;
    return facts;
  }
  facts.logical = static_cast<std::uint32_t>(online.size());

  // Offline processors have no topology: only the online ones are counted, which is what the
  // machine can use now.
  std::set<std::uint64_t> packages;
  std::set<std::pair<std::uint64_t, std::uint64_t>> cores;
  bool complete = true;
  for (std::uint32_t cpu : online) {
    const auto package = read_number(sys_fd, cpu_path(cpu, "topology/physical_package_id"), buf);
    const auto core = read_number(sys_fd, cpu_path(cpu, "topology/core_id"), buf);
    if (!package || !core) {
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
    if (const auto khz = read_number(sys_fd, cpu_path(online.front(), leaf), buf); khz && *khz) {
      facts.base_hz = khz_to_hz(*khz);
      break;
    }
  }
  return facts;
}

std::optional<std::uint64_t> SpeedReader::read(proc::SourceFiles& files, int sys_fd) {
  // Into the buffers kept from the last reading: the Resources view reads this every 2 s.
  online_.clear();
  if (proc::read_whole(sys_fd, "devices/system/cpu/online", buffer_))
    proc::parse_cpu_list(buffer_, online_);
  std::uint64_t sum = 0;
  bool complete = !online_.empty();
  for (std::uint32_t cpu : online_) {
    char number[16];
    const auto end = std::to_chars(number, number + sizeof number, cpu).ptr;
    path_.assign("devices/system/cpu/cpu").append(number, end).append("/cpufreq/scaling_cur_freq");
    const auto khz = read_number(sys_fd, path_, buffer_);
    if (!khz || *khz == 0) {
      complete = false;
      break;
    }
    sum += *khz;
  }
  if (complete) return khz_to_hz(sum / online_.size());
  // Held open with the refresh's other files: a machine without cpufreq reads it every time.
  const auto cpuinfo = files.read("/proc/cpuinfo", false);
  return cpuinfo ? proc::cpuinfo_speed(*cpuinfo) : std::nullopt;
}

void Usages::read(const proc::StatFigures& stat, std::vector<float>& usages) {
  usages.clear();
  const std::vector<ProcessorTicks>& now = stat.processors;
  for (std::size_t i = 0; i < now.size(); ++i) {
    // Processors keep their place unless one went offline; look further only then.
    const ProcessorTicks* before = nullptr;
    if (i < previous_.size() && previous_[i].number == now[i].number) {
      before = &previous_[i];
    } else {
      for (const ProcessorTicks& p : previous_)
        if (p.number == now[i].number) before = &p;
    }
    float usage = 0.0f;
    if (before != nullptr) {
      const proc::CpuTimes a = proc::busy_and_idle(before->ticks);
      const proc::CpuTimes b = proc::busy_and_idle(now[i].ticks);
      // Per-processor iowait is known to step backwards; never let that count as time.
      const std::uint64_t busy = b.busy > a.busy ? b.busy - a.busy : 0;
      const std::uint64_t idle = b.idle > a.idle ? b.idle - a.idle : 0;
      if (busy + idle > 0) {
        usage = static_cast<float>(100.0 * static_cast<double>(busy) /
                                   static_cast<double>(busy + idle));
      }
    }
    usages.push_back(usage);
  }
  previous_ = now;
}

}  // namespace halvix::sysinfo::linux_cpu
