// Runs the cases of the text rules as compiled for Windows (where the system's text is wchar_t)
// and prints each one that fails; the exit code is the number of failures.
#include <cstdio>

#include "../../sysinfo/windows_name_cases.hpp"
#include "process_name.hpp"
#include "text/utf16.hpp"
#include "text/utf16_cases.hpp"

int main() {
  using namespace halvix;
  int failures = 0;
  const auto fail = [&failures](const char* rule, const char* what) {
    std::printf("%s fails: %s\n", rule, what);
    ++failures;
  };
  for (const auto& c : text::cases::kUtf16) {
    if (text::utf16_to_utf8(c.input) != c.expected) fail("utf16_to_utf8", c.what);
    if (c.well_formed && text::utf8_to_utf16(c.expected) != c.input) fail("utf8_to_utf16", c.what);
  }
  for (const auto& c : text::cases::kIllFormedUtf8) {
    if (text::utf8_to_utf16(c.input) != c.expected) fail("utf8_to_utf16", c.what);
  }
  for (const auto& c : sysinfo::windows::cases::kNames) {
    if (sysinfo::windows::process_name(c.pid, c.image) != c.expected) {
      std::printf("process_name fails: pid %u\n", static_cast<unsigned>(c.pid));
      ++failures;
    }
  }
  std::printf("%d text cases failed\n", failures);
  return failures;
}
