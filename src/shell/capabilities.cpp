/*
 * Decides whether a page may run a command, from its address, its window label and the configured
 * capabilities. Both checks refuse a non-local address first and need a capability naming the
 * window. command_allowed goes on to match the command against the permission sets, which
 * permission_commands looks up in the shared group table; whatever matches nothing is refused.
 */
#include "shell/capabilities.hpp"

#include <algorithm>

#include "shell/command_names.hpp"

namespace halvix::shell {

namespace {
constexpr std::string_view kDefaultSet = ":default";
}

std::span<const std::string_view> permission_commands(std::string_view permission) {
  if (!permission.ends_with(kDefaultSet)) return {};
  permission.remove_suffix(kDefaultSet.size());
  for (const auto& group : kCommandGroups) {
    if (group.name == permission) return group.commands;
  }
  return {};
}

bool command_allowed(std::span<const Capability> capabilities, std::string_view label,
                     std::string_view url, std::string_view cmd) {
  if (!is_local_url(url)) return false;
  const auto name = split_command_name(cmd);
  if (!name) return false;
  for (const auto& capability : capabilities) {
    if (std::find(capability.windows.begin(), capability.windows.end(), label) ==
        capability.windows.end()) {
      continue;
    }
    for (const auto& permission : capability.permissions) {
      // A set grants only its own group's commands.
      const std::string_view set = permission;
      // For "plugin:event|listen" only sets whose text before the colon is "event" are looked up.
      if (set.substr(0, set.find(':')) != name->group) continue;
      const auto commands = permission_commands(set);
      if (std::find(commands.begin(), commands.end(), name->command) != commands.end()) {
        return true;
      }
    }
  }
  return false;
}

bool app_commands_allowed(std::span<const Capability> capabilities, std::string_view label,
                          std::string_view url) {
  if (!is_local_url(url)) return false;
  // Permissions are not consulted here: a capability that names the window is enough, even with an
  // empty permission list.
  return std::any_of(capabilities.begin(), capabilities.end(), [label](const Capability& c) {
    return std::find(c.windows.begin(), c.windows.end(), label) != c.windows.end();
  });
}

}  // namespace halvix::shell
