// /proc/cpuinfo: the processor model and the mean current frequency.
#include "check.hpp"
#include "sysinfo/linux/proc_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace halvix::sysinfo;
  const std::string_view text = halvix::fuzz::as_text(data, size);
  const std::string model = proc::model_name(text);
  // One line's value, blanks around it removed.
  FUZZ_CHECK(model.size() <= size && model.find('\n') == std::string::npos);
  FUZZ_CHECK(model.empty() || (model.front() != ' ' && model.back() != ' '));
  // Lines outside 0 to 10 THz are ignored, so the mean stays inside them too.
  if (const auto hz = proc::cpuinfo_speed(text)) FUZZ_CHECK(*hz <= 10'000'000'000'000ull);
  return 0;
}
