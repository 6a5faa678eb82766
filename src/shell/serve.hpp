// The answer to a request of the web view for an address under our origin, the same on every
// backend; a backend only hands the bytes over in its toolkit's form.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets.hpp"

namespace halvix::shell {

struct PageResponse {
  int status = 200;
  std::string_view reason;  // "OK", "Not Found", ...
  std::string content_type;
  std::string body;
  // Content-Type, and Access-Control-Allow-Origin naming our origin: module scripts load in CORS
  // mode, so every answer carries it, errors included.
  std::vector<std::pair<std::string_view, std::string>> headers() const;
};

// The embedded file for `url` (find_asset's lookup of its path), decompressed; 404 for an address
// outside our origin or a table with no document, 500 for a file that does not decode.
PageResponse serve(AssetTable assets, std::string_view url);

}  // namespace halvix::shell
