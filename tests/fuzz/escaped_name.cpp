// Device names as the record and the endpoint's labels carry them: any bytes in, well-formed
// UTF-8 out, and the bytes can be told back from the text, so two names never merge.
#include <string>

#include "check.hpp"

namespace {

// The bytes that `shown` stands for; false where it holds a backslash that escapes nothing.
bool unescape(std::string_view shown, std::string& out) {
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != '\\') {
      out += shown[i];
      continue;
    }
    if (i + 1 < shown.size() && shown[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (i + 3 < shown.size() && shown[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(std::string(shown.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view raw = halvix::fuzz::as_text(data, size);
  const std::string shown = halvix::text::escape_utf8(raw);
  FUZZ_CHECK(halvix::fuzz::well_formed_utf8(shown));
  std::string back;
  FUZZ_CHECK(unescape(shown, back));
  FUZZ_CHECK(back == raw);
  // A name that is text already and holds no backslash is shown as it is.
  if (halvix::fuzz::well_formed_utf8(raw) && raw.find('\\') == std::string_view::npos)
    FUZZ_CHECK(shown == raw);
  return 0;
}
