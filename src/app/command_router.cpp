/*
 * Compares a command's name with the known constants in turn and runs the handler of the first
 * match. Each handler that reads or acts on a process borrows a Processes object made for that one
 * call and destroyed on return, so nothing is carried here from one command to the next. A name
 * that matches nothing yields nullopt, which lets the caller tell an unknown command from one that
 * failed.
 */
#include "app/command_router.hpp"

#include <utility>

#include "app/end_process.hpp"
#include "app/process_actions.hpp"
#include "app/process_details.hpp"
#include "app/process_holdings.hpp"
#include "app/system_info.hpp"

namespace halvix::app {

SystemInfo system_info() {
  SystemInfo info = read_system_info();
  const auto processes = process_end::make_processes();
  info.pid = processes->own_pid();
  // The names come from the table that process_action searches, so what the page is told and what
  // is accepted stay the same; the prefix test leaves out stop and continue.
  if (processes->has_signals())
    for (const ProcessAction& action : kProcessActions)
      if (action.name.starts_with("SIG")) info.signals.push_back(action.name);
  return info;
}

std::optional<shell::CommandResult> app_command(std::string_view name, const nlohmann::json& args) {
  if (name == kSystemInfoCommand) return shell::CommandResult::success(to_json(system_info()));
  if (name == kEndProcessCommand) {
    const auto processes = process_end::make_processes();
    return end_process_command(args, *processes);
  }
  if (name == kProcessActionCommand) {
    const auto processes = process_end::make_processes();
    return process_action_command(args, *processes);
  }
  if (name == kProcessPriorityCommand) {
    const auto processes = process_end::make_processes();
    return process_priority_command(args, *processes);
  }
  if (name == kProcessDetailsCommand) {
    const auto processes = process_end::make_processes();
    return process_details_command(args, *processes);
  }
  using HoldingsCommand = shell::CommandResult (*)(const nlohmann::json&, process_end::Processes&);
  constexpr std::pair<const char*, HoldingsCommand> kHoldings[] = {
      {kProcessFilesCommand, process_files_command},
      {kProcessConnectionsCommand, process_connections_command},
      {kProcessMemoryMapsCommand, process_memory_maps_command}};
  for (const auto& [command, handler] : kHoldings) {
    // Compares the text, not the pointers, as name is a string_view.
    if (name != command) continue;
    const auto processes = process_end::make_processes();
    return handler(args, *processes);
  }
  return std::nullopt;
}

}  // namespace halvix::app
