// /proc/net/dev, with its rows folded into the byte totals as the facility does.
#include <vector>

#include "check.hpp"
#include "sysinfo/counter_totals.hpp"
#include "sysinfo/linux/proc_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace halvix::sysinfo;
  const std::string_view text = halvix::fuzz::as_text(data, size);
  static std::vector<proc::DeviceRow> rows;
  proc::parse_net_dev(text, rows);
  CounterTotals<std::string> totals({3, 4});
  for (int listing = 0; listing < 3; ++listing) {
    for (const proc::DeviceRow& row : rows) {
      FUZZ_CHECK(row.name.find('\n') == std::string_view::npos);
      FUZZ_CHECK(row.name.find(':') == std::string_view::npos);
      FUZZ_CHECK(row.name.empty() || row.name.front() != ' ');
      totals.add(std::string(row.name),
                 {row.fields[proc::net_field::kRxBytes], row.fields[proc::net_field::kTxBytes]});
    }
    totals.end_listing();
  }
  // One entry per name, however often a name is listed.
  FUZZ_CHECK(totals.remembered() <= rows.size());
  return 0;
}
