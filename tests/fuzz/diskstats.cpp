// /proc/diskstats.
#include <vector>

#include "check.hpp"
#include "sysinfo/linux/proc_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace halvix::sysinfo;
  const std::string_view text = halvix::fuzz::as_text(data, size);
  // The vector outlives a single input and its names are views, so the parser has to drop the
  // previous rows: their names would point into old text and could fail the bounds check below.
  static std::vector<proc::DeviceRow> rows;
  proc::parse_diskstats(text, rows);
  for (const proc::DeviceRow& row : rows) {
    FUZZ_CHECK(row.name.find('\n') == std::string_view::npos);
    FUZZ_CHECK(row.name.find(' ') == std::string_view::npos);
    FUZZ_CHECK(row.name.data() >= text.data() &&
               row.name.data() + row.name.size() <= text.data() + text.size());
  }
  return 0;
}
