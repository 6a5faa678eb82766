// Runs the tables of the rules that every system shares (counter totals, the device rules, the
// process tracker and share) as compiled for Windows, with devices keyed by number as the
// facility keys interfaces and drives, and prints each case that fails; the exit code is the
// number of failures.
#include <cstdio>

#include "../../sysinfo/counter_cases.hpp"
#include "../../sysinfo/device_rules_cases.hpp"
#include "../../sysinfo/process_rules_cases.hpp"

namespace {

int failed(const char* table, const std::string& what) {
  std::printf("%s case fails: %s\n", table, what.c_str());
  return 1;
}

}  // namespace

int main() {
  using namespace halvix::sysinfo;
  int failures = 0;
  for (const cases::CounterCase& c : cases::counter_cases()) {
    const auto [totals, remembered] =
        cases::run_counter_case<std::uint64_t>(c, cases::NumberedKeys());
    if (totals != c.totals || remembered > c.remembered_at_most)
      failures += failed("counter", c.what);
  }
  for (const cases::ByteOnceCase& c : cases::byte_once_cases())
    if (cases::run_byte_once_case<std::uint64_t>(c, cases::NumberedKeys()) != c.total)
      failures += failed("byte-once", c.what);
  for (const cases::ListedCase& c : cases::listed_interface_cases())
    if (listed_interface(c.up, c.received, c.sent) != c.listed)
      failures += failed("listed-interface", c.what);
  for (const cases::TrackerCase& c : cases::tracker_cases())
    if (const std::string differs = cases::tracker_case_differs(c); !differs.empty())
      failures += failed("process-tracker", c.what + ": " + differs);
  // Exact: the formula is the same arithmetic in both builds.
  for (const cases::ShareCase& c : cases::share_cases())
    if (cases::run_share_case(c) != c.share) failures += failed("process-share", c.what);
  std::printf("%d rule cases failed\n", failures);
  return failures;
}
