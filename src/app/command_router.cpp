#include "app/command_router.hpp"

#include "app/end_process.hpp"
#include "app/process_actions.hpp"
#include "app/process_details.hpp"
#include "app/system_info.hpp"

namespace halvix::app {

SystemInfo system_info() {
  SystemInfo info = read_system_info();
  info.pid = process_end::make_processes()->own_pid();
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
  return std::nullopt;
}

}  // namespace halvix::app
