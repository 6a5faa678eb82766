// A textfile's text (--textfile-directory): whatever a file holds, it is served whole or left out
// with a reason, and what is served reads back as the very same text.
#include <cstdint>
#include <string>

#include "check.hpp"
#include "exporter/textfile.hpp"

namespace {

bool never_taken(std::string_view) { return false; }

std::string served(const halvix::exporter::ParsedText& parsed) {
  halvix::exporter::TextMerge merge(&never_taken);
  FUZZ_CHECK(merge.add("a.prom", parsed).empty());  // nothing else is in to conflict with
  return merge.text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text = halvix::fuzz::as_text(data, size);
  const auto parsed = halvix::exporter::parse_exposition(text, 4096);
  if (!parsed.error.empty()) {
    FUZZ_CHECK(parsed.families.empty());
    return 0;
  }
  const std::string out = served(parsed);
  FUZZ_CHECK(halvix::fuzz::well_formed_utf8(out));
  // Numbers written in their shortest form may make a line longer than it was read.
  const auto again = halvix::exporter::parse_exposition(out, SIZE_MAX);
  FUZZ_CHECK(again.error.empty());
  FUZZ_CHECK(served(again) == out);
  return 0;
}
