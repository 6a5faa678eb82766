// Request paths under the page's origin, percent-decoding included, against a small table.
#include <array>

#include "check.hpp"
#include "shell/assets.hpp"

namespace {

using halvix::shell::Asset;

constexpr std::array<Asset, 6> kTable = {{
    {"/index.html", "text/html", 0, nullptr, 0},
    {"/about.html", "text/html", 0, nullptr, 0},
    {"/docs/index.html", "text/html", 0, nullptr, 0},
    {"/assets/a b.txt", "text/plain", 0, nullptr, 0},
    {"/assets/app-Xy12.js", "text/javascript", 0, nullptr, 0},
    {"/\xC3\xA9t\xC3\xA9.txt", "text/plain", 0, nullptr, 0},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace halvix::shell;
  const std::string_view path = halvix::fuzz::as_text(data, size);
  const std::string decoded = percent_decode(path);
  FUZZ_CHECK(halvix::fuzz::well_formed_utf8(decoded));
  FUZZ_CHECK(decoded.size() <= path.size() * 3);  // U+FFFD is 3 bytes for every byte at most
  // Every request gets an entry of the table, and only an entry of the table.
  const Asset* asset = find_asset(kTable, path);
  FUZZ_CHECK(asset >= kTable.data() && asset < kTable.data() + kTable.size());
  // A path that names an entry exactly gets that entry.
  for (const Asset& entry : kTable) {
    if (decoded == entry.path) FUZZ_CHECK(asset == &entry);
  }
  return 0;
}
