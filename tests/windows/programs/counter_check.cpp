// Runs the shared counter table and the byte-once table as compiled for Windows, with devices
// keyed by number as the facility keys interfaces and drives, and prints each case that fails;
// the exit code is the number of failures.
#include <cstdio>

#include "../../sysinfo/byte_once_cases.hpp"
#include "../../sysinfo/counter_cases.hpp"

int main() {
  using namespace halvix::sysinfo;
  int failures = 0;
  for (const cases::CounterCase& c : cases::counter_cases()) {
    const auto [totals, remembered] =
        cases::run_counter_case<std::uint64_t>(c, cases::NumberedKeys());
    if (totals != c.totals || remembered > c.remembered_at_most) {
      std::printf("counter case fails: %s\n", c.what.c_str());
      ++failures;
    }
  }
  for (const cases::ByteOnceCase& c : cases::byte_once_cases()) {
    if (cases::run_byte_once_case<std::uint64_t>(c, cases::NumberedKeys()) != c.total) {
      std::printf("byte-once case fails: %s\n", c.what.c_str());
      ++failures;
    }
  }
  std::printf("%d counter cases failed\n", failures);
  return failures;
}
