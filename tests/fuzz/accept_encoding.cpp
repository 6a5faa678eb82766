// A request's Accept-Encoding header, which decides whether a scrape is answered with gzip.
#include <cctype>
#include <string>

#include "check.hpp"
#include "exporter/compression.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string header(halvix::fuzz::as_text(data, size));
  if (header.find('\0') != std::string::npos) return 0;  // a header value never holds one
  const bool accepted = halvix::exporter::accepts_gzip(header.c_str());
  std::string lower = header;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Only a header that names gzip or the wildcard can accept it.
  if (accepted)
    FUZZ_CHECK(lower.find("gzip") != std::string::npos || lower.find('*') != std::string::npos);
  // A refusal of gzip at the end refuses it, whatever came before.
  FUZZ_CHECK(!halvix::exporter::accepts_gzip((header + ", gzip;q=0").c_str()));
  return 0;
}
