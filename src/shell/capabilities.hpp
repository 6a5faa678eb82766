// The capability check in front of every shell command ("plugin:GROUP|COMMAND").
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shell/config.hpp"

namespace halvix::shell {

inline constexpr std::string_view kOrigin = "halvix://localhost";

// The commands of a named permission set, or an empty span for a name the shell does not know.
std::span<const std::string_view> permission_commands(std::string_view permission);

// True when `url` is a document of our own origin (scheme, host and a path, nothing else).
bool is_local_url(std::string_view url);

// Whether the page at `url` in the window `label` may call the shell command `cmd`.
bool command_allowed(std::span<const Capability> capabilities, std::string_view label,
                     std::string_view url, std::string_view cmd);

}  // namespace halvix::shell
