// gzip for the metrics text: a scraper that asks for it gets the text compressed, about a tenth of
// its size, and each distinct text is compressed once however many scrape it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace halvix::exporter {

// Whether an Accept-Encoding header value admits gzip: "gzip" (or "x-gzip", or "*") listed with
// a quality above 0. An absent header (null) admits only the identity.
bool accepts_gzip(const char* accept_encoding);

// The text in the gzip format (RFC 1952); throws std::bad_alloc when zlib runs out of memory.
std::string gzip(std::string_view text);

// The gzip form of the latest text, kept until the text changes: a text is compressed once, by
// the first scrape that asks for it after it was published.
class GzipCache {
 public:
  std::shared_ptr<const std::string> of(const std::shared_ptr<const std::string>& text);

 private:
  std::mutex mutex_;
  std::shared_ptr<const std::string> source_;
  std::shared_ptr<const std::string> compressed_;
};

}  // namespace halvix::exporter
