// Runs the cases of the text rules as compiled for Windows (where the system's text is wchar_t)
// and prints each one that fails; the exit code is the number of failures.
#include <cstdio>

#include "../text_cases.hpp"
#include "text.hpp"

int main() {
  using namespace halvix::sysinfo::windows;
  int failures = 0;
  for (const auto& c : cases::kUtf16) {
    if (utf16_to_utf8(c.input) != c.expected) {
      std::printf("utf16_to_utf8 fails: %s\n", c.what);
      ++failures;
    }
  }
  for (const auto& c : cases::kNames) {
    if (process_name(c.pid, c.image) != c.expected) {
      std::printf("process_name fails: pid %u\n", static_cast<unsigned>(c.pid));
      ++failures;
    }
  }
  std::printf("%d text cases failed\n", failures);
  return failures;
}
