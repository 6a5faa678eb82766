// /proc/pressure/*, whose stall totals the endpoint serves.
#include <string>

#include "check.hpp"
#include "sysinfo/linux/proc_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace halvix::sysinfo;
  const std::string_view text = halvix::fuzz::as_text(data, size);
  const PressureTotals totals = proc::parse_pressure(text);
  // A total comes only from a line that says which kind it is.
  if (totals.some_us) FUZZ_CHECK(text.find("some ") != std::string_view::npos);
  if (totals.full_us) FUZZ_CHECK(text.find("full ") != std::string_view::npos);
  if (totals.some_us && *totals.some_us < UINT64_MAX) {
    const std::string again =
        "some avg10=0.00 avg60=0.00 avg300=0.00 total=" + std::to_string(*totals.some_us) + "\n";
    FUZZ_CHECK(proc::parse_pressure(again).some_us == totals.some_us);
  }
  return 0;
}
