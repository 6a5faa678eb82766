/*
 * Picks a content type from the leading bytes first and from the file extension second, and
 * returns views of string literals that stay valid for the whole run.
 */
#include "shell/content_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace halvix::shell {

namespace {

constexpr std::array<unsigned char, 8> kPngSignature = {0x89, 'P',  'N',  'G',
                                                        '\r', '\n', 0x1a, '\n'};

// Keys must be lower case, because the extension is lowered before the comparison. PNG has no
// entry: a .png file without the signature gets the fallback type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kByExtension = {{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"svg", "image/svg+xml"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"txt", "text/plain"},
    {"ico", "image/x-icon"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},
    {"woff2", "font/woff2"},
    {"wasm", "application/wasm"},
}};

}  // namespace

std::string_view content_type_for(std::string_view path, std::span<const unsigned char> bytes) {
  if (bytes.size() >= kPngSignature.size() &&
      std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin())) {
    return "image/png";
  }
  const auto slash = path.rfind('/');
  // Only the last path segment counts, so the dot in "v1.2/readme" starts no extension.
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // The last dot decides: "app.min.JS" gives "JS", then "js". A name ending in a dot has no
  // extension.
  if (dot != std::string_view::npos && dot + 1 < name.size()) {
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [known, type] : kByExtension) {
      if (ext == known) return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace halvix::shell
