// /proc/stat as the facility reads it: every processor's modes, the boot time, the run queue.
#include <vector>

#include "check.hpp"
#include "sysinfo/linux/proc_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace halvix::sysinfo;
  const std::string_view text = halvix::fuzz::as_text(data, size);
  static proc::StatFigures figures;
  proc::parse_stat(text, figures);
  // Each processor line is its own line of at least "cpuN", the line of them all of "cpu".
  FUZZ_CHECK(figures.processors.size() * 4 + (figures.all ? 3 : 0) <= text.size());

  for (const ProcessorTicks& cpu : figures.processors) FUZZ_CHECK(cpu.number < 8192);
  return 0;
}
