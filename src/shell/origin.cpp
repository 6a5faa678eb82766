#include "shell/origin.hpp"

namespace halvix::shell {

bool is_url_of(std::string_view origin, std::string_view url) {
  // The path must start right after the host: "halvix://localhost.evil/" or
  // "halvix://localhost@x/" are other hosts.
  return url.size() > origin.size() && url.substr(0, origin.size()) == origin &&
         url[origin.size()] == '/';
}

std::string local_url(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  std::string url(kOrigin);
  url += '/';
  url += path;
  return url;
}

}  // namespace halvix::shell
