// The capability check in front of every shell command ("plugin:GROUP|COMMAND").
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shell/config.hpp"
#include "shell/origin.hpp"

namespace halvix::shell {

// The commands (short names) of a named permission set ("GROUP:default"), or an empty span for a
// name the shell does not know.
std::span<const std::string_view> permission_commands(std::string_view permission);

// Whether the page at `url` in the window `label` may call the shell command `cmd`.
bool command_allowed(std::span<const Capability> capabilities, std::string_view label,
                     std::string_view url, std::string_view cmd);

// Whether the page at `url` in the window `label` may call application commands: our own page in
// a window that a capability names. They act on the machine (end_process ends processes), so they
// take the same origin check as the shell's own commands.
bool app_commands_allowed(std::span<const Capability> capabilities, std::string_view label,
                          std::string_view url);

}  // namespace halvix::shell
