// The program's application commands, routed by name to their handlers: get_system_info,
// end_process, process_action, process_priority, process_details and the three lists of what a
// process holds (process_files, process_connections, process_memory_maps). The shell has
// checked the caller before any of them runs.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "shell/bridge.hpp"

namespace halvix::app {

// The command's answer; nullopt when `name` is none of the program's commands.
std::optional<shell::CommandResult> app_command(std::string_view name, const nlohmann::json& args);

}  // namespace halvix::app
