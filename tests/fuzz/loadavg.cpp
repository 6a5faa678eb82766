// /proc/loadavg: the thread count Resources shows while it shows no process, and the load
// averages the endpoint serves.
#include <cmath>
#include <string>

#include "check.hpp"
#include "sysinfo/linux/proc_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace halvix::sysinfo;
  const std::string_view text = halvix::fuzz::as_text(data, size);
  // Load averages are finite and never negative.
  if (const auto load = proc::parse_load_averages(text)) {
    for (const double v : {load->one, load->five, load->fifteen})
      FUZZ_CHECK(std::isfinite(v) && v >= 0);
  }
  const auto threads = proc::parse_loadavg_threads(text);
  if (!threads) return 0;
  // A count is digits after a slash in the text: there is one, and the count reads back alike.
  FUZZ_CHECK(text.find('/') != std::string_view::npos);
  if (*threads < UINT64_MAX) {
    const std::string again = "0.00 0.00 0.00 1/" + std::to_string(*threads) + " 1\n";
    FUZZ_CHECK(proc::parse_loadavg_threads(again) == threads);
  }
  return 0;
}
