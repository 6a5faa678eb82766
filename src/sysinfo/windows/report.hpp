// One line on the standard error stream the first time a kind of reading fails; a monitor that
// runs for days must not repeat it every cycle.
#pragma once

#include <cstdio>

namespace halvix::sysinfo::windows {

inline void report_once(bool& reported, const char* what, unsigned long code) {
  if (reported) return;
  reported = true;
  std::fprintf(stderr, "halvix: %s failed (0x%08lx)\n", what, code);
}

}  // namespace halvix::sysinfo::windows
