// The names of the shell's commands, one table per group: the capability sets are derived from
// it and every shell command is registered under a name from it. A page calls a command as
// "plugin:GROUP|COMMAND".
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace halvix::shell {

inline constexpr std::array<std::string_view, 3> kAppCommands = {"name", "version", "identifier"};
inline constexpr std::array<std::string_view, 4> kEventCommands = {"listen", "unlisten", "emit",
                                                                   "emit_to"};
// Read-only queries, the page's theme for the window's background, and the close that the user's
// Ctrl+W or Ctrl+Q asks of the page's own window; the commands that change any window by its
// label (size, place, close) are not granted to the page.
inline constexpr std::array<std::string_view, 13> kWindowCommands = {
    "label",        "get_all_windows", "title",         "inner_size", "outer_size",
    "scale_factor", "is_maximized",    "is_fullscreen", "is_focused", "is_visible",
    "is_resizable", "set_theme",       "request_close"};
inline constexpr std::array<std::string_view, 2> kOpenerCommands = {"open_url",
                                                                    "reveal_item_in_dir"};

struct CommandGroup {
  std::string_view name;
  std::span<const std::string_view> commands;  // the group's default set
};

// The image, menu, path, resources, tray and webview groups are granted in the configuration but
// this shell implements no command in them, so their default sets are empty.
inline constexpr std::array<CommandGroup, 10> kCommandGroups = {{
    {"app", kAppCommands},
    {"event", kEventCommands},
    {"image", {}},
    {"menu", {}},
    {"path", {}},
    {"resources", {}},
    {"tray", {}},
    {"webview", {}},
    {"window", kWindowCommands},
    {"opener", kOpenerCommands},
}};

struct CommandName {
  std::string_view group;
  std::string_view command;
};

// "plugin:GROUP|COMMAND".
std::string command_name(std::string_view group, std::string_view command);
// The two halves of "plugin:GROUP|COMMAND"; nullopt for any other form.
std::optional<CommandName> split_command_name(std::string_view name);
// Whether the table lists the command in the group's default set.
bool is_listed_command(std::string_view group, std::string_view command);

}  // namespace halvix::shell
