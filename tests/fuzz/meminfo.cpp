// /proc/meminfo, and the processor lines of /proc/stat read beside it every cycle.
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

  static std::vector<proc::CpuLine> lines;
  proc::parse_cpu_lines(text, lines);
  FUZZ_CHECK(lines.size() <= size / 3);  // every line begins with "cpu"
  return 0;
}
