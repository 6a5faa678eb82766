// The kernel's processor lists ("0-3,8,10-11") of /sys/devices/system/cpu.
#include "check.hpp"
#include "sysinfo/linux/proc_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace halvix::sysinfo;
  const std::vector<std::uint32_t> cpus = proc::parse_cpu_list(halvix::fuzz::as_text(data, size));
  // Ascending, each number once, within the kernel's bound of 8192 processors.
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    FUZZ_CHECK(cpus[i] < 8192);
    if (i > 0) FUZZ_CHECK(cpus[i - 1] < cpus[i]);
  }
  return 0;
}
