/*
 * Turns a requested address into a complete answer: it is held to our origin, cut down to its
 * path, looked up among the embedded files and decompressed, and a failure at each step ends in a
 * plain-text error.
 */
#include "shell/serve.hpp"

#include <iostream>

#include "shell/origin.hpp"

namespace halvix::shell {

namespace {

PageResponse error(int status, std::string_view reason, std::string body) {
  return {status, reason, "text/plain", std::move(body)};
}

}  // namespace

std::vector<std::pair<std::string_view, std::string>> PageResponse::headers() const {
  return {{"Content-Type", content_type}, {"Access-Control-Allow-Origin", std::string(kOrigin)}};
}

PageResponse serve(AssetTable assets, std::string_view url) {
  if (!is_local_url(url)) return error(404, "Not Found", "not found");
  // Only an address that passed the origin check gets here, so the origin can be cut off by
  // length; "/app.js?v=1#top" then leaves "/app.js".
  std::string_view path = url.substr(kOrigin.size());
  path = path.substr(0, path.find_first_of("?#"));
  const Asset* asset = find_asset(assets, path);
  if (!asset) return error(404, "Not Found", "not found");
  auto bytes = decompress(*asset);
  if (!bytes) {
    std::cerr << "halvix: the embedded file " << asset->path << " does not decode\n";
    return error(500, "Internal Server Error", "corrupt embedded file");
  }
  return {200, "OK", std::string(asset->content_type), std::move(*bytes)};
}

}  // namespace halvix::shell
