#include "shell/capabilities.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace halvix::shell {

namespace {

constexpr std::array<std::string_view, 3> kApp = {"plugin:app|name", "plugin:app|version",
                                                  "plugin:app|identifier"};
constexpr std::array<std::string_view, 4> kEvent = {"plugin:event|listen", "plugin:event|unlisten",
                                                    "plugin:event|emit", "plugin:event|emit_to"};
constexpr std::array<std::string_view, 11> kWindow = {
    "plugin:window|label",        "plugin:window|get_all_windows", "plugin:window|title",
    "plugin:window|inner_size",   "plugin:window|outer_size",      "plugin:window|scale_factor",
    "plugin:window|is_maximized", "plugin:window|is_fullscreen",   "plugin:window|is_focused",
    "plugin:window|is_visible",   "plugin:window|is_resizable"};
constexpr std::array<std::string_view, 2> kOpener = {"plugin:opener|open_url",
                                                     "plugin:opener|reveal_item_in_dir"};

// The image, menu, path, resources, tray and webview groups are granted in the configuration but
// this shell implements no command in them, so their default sets are empty.
const std::array<std::pair<std::string_view, std::span<const std::string_view>>, 10> kSets = {{
    {"app:default", kApp},
    {"event:default", kEvent},
    {"image:default", {}},
    {"menu:default", {}},
    {"path:default", {}},
    {"resources:default", {}},
    {"tray:default", {}},
    {"webview:default", {}},
    {"window:default", kWindow},
    {"opener:default", kOpener},
}};

}  // namespace

std::span<const std::string_view> permission_commands(std::string_view permission) {
  for (const auto& [name, commands] : kSets) {
    if (name == permission) return commands;
  }
  return {};
}

bool is_local_url(std::string_view url) {
  // The path must start right after the host: "halvix://localhost.evil/" or
  // "halvix://localhost@x/" are other hosts.
  return url.size() > kOrigin.size() && url.substr(0, kOrigin.size()) == kOrigin &&
         url[kOrigin.size()] == '/';
}

bool command_allowed(std::span<const Capability> capabilities, std::string_view label,
                     std::string_view url, std::string_view cmd) {
  if (!is_local_url(url)) return false;
  for (const auto& capability : capabilities) {
    if (std::find(capability.windows.begin(), capability.windows.end(), label) ==
        capability.windows.end()) {
      continue;
    }
    for (const auto& permission : capability.permissions) {
      const auto commands = permission_commands(permission);
      if (std::find(commands.begin(), commands.end(), cmd) != commands.end()) return true;
    }
  }
  return false;
}

}  // namespace halvix::shell
