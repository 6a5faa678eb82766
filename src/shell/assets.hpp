// The page files compiled into the executable, Brotli-compressed, and the lookup that maps a
// request path under the page's origin to one of them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace halvix::shell {

struct Asset {
  std::string_view path;  // absolute, case-sensitive: "/assets/index.js"
  std::string_view content_type;
  std::size_t raw_size;       // the one-shot decoder needs the exact output size
  const unsigned char* data;  // Brotli stream
  std::size_t size;
};

using AssetTable = std::span<const Asset>;

// Percent-decodes; malformed escapes stay as they are and invalid UTF-8 becomes U+FFFD.
std::string percent_decode(std::string_view text);

// The entry served for a request path: one trailing "/" dropped, percent-decoded, the empty path
// taken as "index.html", then the first of "/key", "/key.html", "/key/index.html", "/index.html"
// that the table holds. Only an exact table path can match, so no request reaches anything else.
// Empty only when the table has no "/index.html".
const Asset* find_asset(AssetTable table, std::string_view request_path);

// The file's original bytes; nullopt if the stored stream does not decode to raw_size bytes.
std::optional<std::string> decompress(const Asset& asset);

}  // namespace halvix::shell
