// /proc/stat as the endpoint reads it: every processor's modes, the boot time, the run queue.
#include <vector>

#include "check.hpp"
#include "sysinfo/linux/proc_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace halvix::sysinfo;
  const std::string_view text = halvix::fuzz::as_text(data, size);
  static proc::StatFigures figures;
  proc::parse_stat_figures(text, figures);
  // Each processor line is its own line of at least "cpuN".
  FUZZ_CHECK(figures.processors.size() * 4 <= text.size());
  for (const proc::CpuModeLine& cpu : figures.processors) FUZZ_CHECK(cpu.number < 8192);
  return 0;
}
