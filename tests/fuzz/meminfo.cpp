// /proc/meminfo, and the processor lines of /proc/stat read beside it every cycle; the other small
// machine-wide texts (uptime, cpuinfo, processor lists, a process's io file, the boot time, a
// process's memory split) go through the same input.
#include <algorithm>
#include <vector>

#include "check.hpp"
#include "sysinfo/linux/proc_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace halvix::sysinfo;
  const std::string_view text = halvix::fuzz::as_text(data, size);
  const proc::MemoryFigures m = proc::parse_meminfo(text);
  // Kilobytes become bytes, and the product stops at the top of the range instead of wrapping.
  FUZZ_CHECK(m.total % 1024 == 0 || m.total == UINT64_MAX);
  FUZZ_CHECK(m.available % 1024 == 0 || m.available == UINT64_MAX);
  for (const auto& figure : {m.detail.committed, m.detail.cached, m.detail.swap_total})
    FUZZ_CHECK(!figure || *figure % 1024 == 0 || *figure == UINT64_MAX);
  // Swap in use is known only with its total, and never exceeds it.
  FUZZ_CHECK(!m.detail.swap_used ||
             (m.detail.swap_total && *m.detail.swap_used <= *m.detail.swap_total));

  (void)proc::parse_uptime(text);
  (void)proc::parse_io(text);
  const std::vector<std::uint32_t> cpus = proc::parse_cpu_list(text);
  FUZZ_CHECK(std::is_sorted(cpus.begin(), cpus.end()) &&
             std::adjacent_find(cpus.begin(), cpus.end()) == cpus.end());
  FUZZ_CHECK(cpus.empty() || cpus.back() < 8192);
  const std::string model = proc::model_name(text);
  FUZZ_CHECK(model.find('\n') == std::string::npos);
  // Below 10 THz: a "cpu MHz" line beyond any real processor is not a figure.
  const auto speed = proc::cpuinfo_speed(text);
  FUZZ_CHECK(!speed || *speed < 10'000'000'000'000ull);

  (void)proc::parse_uptime(text);
  (void)proc::parse_boot_time(text);
  if (const auto split = proc::parse_smaps_rollup(text)) {
    FUZZ_CHECK(split->private_bytes % 1024 == 0 || split->private_bytes == UINT64_MAX);
    FUZZ_CHECK(split->shared_bytes % 1024 == 0 || split->shared_bytes == UINT64_MAX);
  }
  return 0;
}
