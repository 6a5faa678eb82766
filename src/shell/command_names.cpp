/*
 * Builds, splits and looks up command names of the form "plugin:GROUP|COMMAND", with the group
 * table as the source for lookups.
 */
#include "shell/command_names.hpp"

#include <algorithm>

namespace halvix::shell {

namespace {
constexpr std::string_view kPrefix = "plugin:";
}

std::string command_name(std::string_view group, std::string_view command) {
  std::string name(kPrefix);
  name += group;
  name += '|';
  name += command;
  return name;
}

std::optional<CommandName> split_command_name(std::string_view name) {
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  const auto bar = name.find('|');
  // Both halves must be non-empty. The first bar separates them, so "plugin:a|b|c" gives "a" and
  // "b|c". The returned views point into the caller's text, which must outlive them.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
  return CommandName{name.substr(0, bar), name.substr(bar + 1)};
}

bool is_listed_command(std::string_view group, std::string_view command) {
  for (const auto& listed : kCommandGroups) {
    if (listed.name != group) continue;
    return std::find(listed.commands.begin(), listed.commands.end(), command) !=
           listed.commands.end();
  }
  return false;
}

}  // namespace halvix::shell
