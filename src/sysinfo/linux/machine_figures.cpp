/*
 * Turns the text of /proc/meminfo and /proc/uptime into figures. Memory lines go through kib,
 * which finds the key, reads its number and scales KiB to bytes; a missing total or available
 * becomes 0, while a missing detail stays unset.
 */
#include "sysinfo/linux/machine_figures.hpp"

#include "sysinfo/linux/proc_text.hpp"

namespace halvix::sysinfo::linux_machine {
namespace {

std::optional<std::uint64_t> kib(std::string_view meminfo, std::string_view key) {
  const auto value = proc_text::keyed_value(meminfo, key);
  if (!value) return std::nullopt;
  const auto n = proc_text::leading_number(*value);
  if (!n) return std::nullopt;
  constexpr std::uint64_t kLimit = UINT64_MAX / 1024;
  // A count above kLimit would wrap when multiplied by 1024, so it is pinned to the largest value.
  return *n > kLimit ? UINT64_MAX : *n * 1024;
}

}  // namespace

Memory parse_meminfo(std::string_view meminfo) {
  Memory m;
  m.total = kib(meminfo, "MemTotal").value_or(0);
  m.available = kib(meminfo, "MemAvailable").value_or(kib(meminfo, "MemFree").value_or(0));
  m.detail.committed = kib(meminfo, "Committed_AS");
  m.detail.cached = kib(meminfo, "Cached");
  m.detail.swap_total = kib(meminfo, "SwapTotal");
  if (const auto free = kib(meminfo, "SwapFree"); free && m.detail.swap_total)
    m.detail.swap_used = *m.detail.swap_total > *free ? *m.detail.swap_total - *free : 0;
  return m;
}

std::optional<std::uint64_t> parse_uptime(std::string_view uptime) {
  return proc_text::leading_number(uptime);
}

}  // namespace halvix::sysinfo::linux_machine
