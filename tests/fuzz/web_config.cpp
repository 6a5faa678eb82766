// The web configuration file's text (--web-config): whatever it holds, it is read or refused
// with a reason, and what is read is what the server may honour.
#include <string>

#include "check.hpp"
#include "exporter/web_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text = halvix::fuzz::as_text(data, size);
  std::string error;
  const auto file = halvix::exporter::parse_web_config(text, error);
  if (!file) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  // Both files or neither; every password a bcrypt hash; every name once and without ':'.
  FUZZ_CHECK(file->cert_file.empty() == file->key_file.empty());
  for (std::size_t i = 0; i < file->users.size(); ++i) {
    const auto& [name, hash] = file->users[i];
    FUZZ_CHECK(!name.empty() && name.find(':') == std::string::npos);
    FUZZ_CHECK(hash.size() == 60 && hash.compare(0, 2, "$2") == 0);
    for (std::size_t j = 0; j < i; ++j) FUZZ_CHECK(file->users[j].first != name);
  }
  return 0;
}
