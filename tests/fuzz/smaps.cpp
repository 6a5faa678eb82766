// /proc/PID/smaps, summed per path for the memory maps list.
#include <set>
#include <string>
#include <utility>

#include "check.hpp"
#include "process_end/linux/holdings_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace halvix::process_end;
  const std::string_view text = halvix::fuzz::as_text(data, size);
  std::set<std::pair<MapKind, std::string>> seen;
  for (const MemoryMap& m : linux_text::sum_smaps(text)) {
    // Each entry sums at least one mapping, under a path of its own; anonymous memory has none.
    FUZZ_CHECK(m.mappings >= 1);
    FUZZ_CHECK(seen.emplace(m.kind, m.path).second);
    FUZZ_CHECK((m.kind == MapKind::anonymous) == m.path.empty());
    FUZZ_CHECK(m.path.size() <= text.size());
    if (m.kind == MapKind::file || m.kind == MapKind::deleted) FUZZ_CHECK(m.path.front() == '/');
  }
  return 0;
}
