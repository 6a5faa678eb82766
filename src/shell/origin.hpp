// The origin that our page is served under, one per platform, and the test for "our document".
#pragma once

#include <string>
#include <string_view>

namespace halvix::shell {

#ifdef _WIN32
// The Edge web view answers a request from memory only for http(s) addresses; the ".localhost"
// host never reaches the network.
inline constexpr std::string_view kOrigin = "http://halvix.localhost";
#else
// WebKitGTK serves a page from memory only through a custom scheme of its own.
inline constexpr std::string_view kOrigin = "halvix://localhost";
#endif

// True when `url` is a document of `origin`: scheme and host exactly, then nothing, the path, a
// query or a fragment.
bool is_url_of(std::string_view origin, std::string_view url);

// True when `url` is a document of our own origin.
inline bool is_local_url(std::string_view url) { return is_url_of(kOrigin, url); }

// `url` with the root path where a document of our origin has none ("ORIGIN?x" ->
// "ORIGIN/?x"); any other address as it is. The page's bridge is given only to addresses with a
// path.
std::string with_root_path(std::string_view url);

// The address of a page file under our origin ("index.html" -> ORIGIN/index.html).
std::string local_url(std::string_view path);

}  // namespace halvix::shell
