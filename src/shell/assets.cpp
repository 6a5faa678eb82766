/*
 * Turns a request path into the bytes of an embedded page file in two separate steps. find_asset
 * cleans and decodes the path and tries a few exact table paths in order; decompress then unpacks
 * the chosen entry. The table belongs to the caller, and the returned pointer refers into it.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <cstdint>

#include "text/utf8.hpp"

namespace halvix::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const Asset* exact(AssetTable table, std::string_view path) {
  for (const auto& asset : table) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound requires both digits to be present: "%41" becomes "A", while "%4" at the end is
    // copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  // Repair waits until all bytes are joined, because one character may span several escapes, as
  // "%C3%A9" does.
  return text::repair_utf8(bytes);
}

const Asset* find_asset(AssetTable table, std::string_view request_path) {
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string key = percent_decode(request_path);
  if (key.empty()) {
    key = "index.html";
  } else if (key.front() == '/') {
    key.erase(0, 1);
  }
  // For "/about/" the key is "about", giving "/about", "/about.html", "/about/index.html" and
  // finally the start page, so an unknown path gets the start page.
  for (const std::string& candidate :
       {"/" + key, "/" + key + ".html", "/" + key + "/index.html", std::string("/index.html")}) {
    if (const Asset* asset = exact(table, candidate)) return asset;
  }
  return nullptr;
}

std::optional<std::string> decompress(const Asset& asset) {
  std::string out(asset.raw_size, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written, so a stream
  // that ends early is caught by the comparison below.
  std::size_t decoded = asset.raw_size;
  const auto result = BrotliDecoderDecompress(asset.size, asset.data, &decoded,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.raw_size) return std::nullopt;
  return out;
}

}  // namespace halvix::shell
