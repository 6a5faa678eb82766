// The link opener: hands outward addresses to the desktop's default handler, within a scope.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace halvix::shell {

class Plugin;

// "*" matches any run of characters, everything else itself; the whole address must match.
bool glob_match(std::string_view pattern, std::string_view text);
bool url_in_scope(std::span<const std::string> scope, std::string_view url);

// Schemes that a clicked link may take outside the window.
bool is_outward_link(std::string_view url);

struct OpenerOptions {
  // Send Ctrl/Shift clicks and target="_blank" links to the default handler.
  bool open_links = true;
  // How an address reaches the desktop; empty means GIO's default handler. Returns an error text
  // or an empty string.
  std::function<std::string(const std::string& url)> launch_url;
  std::function<std::string(const std::string& folder_url, const std::string& item)> reveal;
};

// The plug-in registered under the name "opener".
std::unique_ptr<Plugin> make_opener(OpenerOptions options = {});

// An environment variable that the program sets for its own web process only: the programs that
// the opener starts (a browser, a file manager) start without it. Call on the main thread.
void keep_out_of_launched_programs(std::string name);

}  // namespace halvix::shell
