/*
 * Copies one meminfo text's figures into the readings; without a text a default MemoryFigures is
 * copied instead, which overwrites what the last refresh left there.
 */
#include "sysinfo/linux/memory.hpp"

#include "sysinfo/linux/proc_text.hpp"

namespace halvix::sysinfo::linux_memory {

void read_memory(std::optional<std::string_view> meminfo, Readings& out, SinceBoot* boot) {
  const proc::MemoryFigures m = meminfo ? proc::parse_meminfo(*meminfo) : proc::MemoryFigures{};
  out.total_memory = m.total;
  out.available_memory = m.available;
  out.memory = m.detail;
  if (boot == nullptr) return;
  boot->buffers = m.buffers;
  boot->swap_free = m.swap_free;
}

}  // namespace halvix::sysinfo::linux_memory
