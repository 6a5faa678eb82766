#include "shell/origin.hpp"

namespace halvix::shell {

bool is_url_of(std::string_view origin, std::string_view url) {
  // The host must end right there: with the path, the query, the fragment or the address itself
  // (the empty path, which serves the document). "halvix://localhost.evil/",
  // "halvix://localhost@x/" and "halvix://localhost:80/" are other hosts.
  if (!url.starts_with(origin)) return false;
  const std::string_view rest = url.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string with_root_path(std::string_view url) {
  std::string out(url);
  if (is_local_url(url) && (url.size() == kOrigin.size() || url[kOrigin.size()] != '/')) {
    out.insert(kOrigin.size(), 1, '/');
  }
  return out;
}

std::string local_url(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  std::string url(kOrigin);
  url += '/';
  url += path;
  return url;
}

}  // namespace halvix::shell
