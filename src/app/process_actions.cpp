/*
 * Turns the page's JSON into a typed request, then has process_end carry it out. Each parse
 * function leaves the key set, pid and start time to parse_identity, checks its own key, and
 * returns either the request or an error text. The command functions put the command's name before
 * such a text, while a refusal from process_end goes back unchanged. No process is touched until
 * parsing has succeeded.
 */
#include "app/process_actions.hpp"

#include <algorithm>

#include "app/end_process.hpp"

namespace halvix::app {
namespace {

using nlohmann::json;

std::string invalid(const char* command, const std::string& error) {
  return std::string("invalid arguments for ") + command + ": " + error;
}

}  // namespace

std::variant<process_end::Request, std::string> parse_action_request(const json& args) {
  const auto identity = parse_identity(args, "action", "pid, start_time and action");
  if (const auto* error = std::get_if<std::string>(&identity)) return *error;
  const auto [pid, start_time] = std::get<ProcessIdentity>(identity);
  // Indexing a const json with an absent key is undefined behaviour, so this relies on
  // parse_identity having confirmed that the key is there.
  const json& action = args["action"];
  // get_ref throws on another type, so a number or null skips the search and ends at the error
  // text below. The match is exact: "SIGTERM" gives Mode::end, "sigterm" is refused.
  if (action.is_string()) {
    const std::string& name = action.get_ref<const std::string&>();
    const auto* found = std::find_if(std::begin(kProcessActions), std::end(kProcessActions),
                                     [&](const ProcessAction& a) { return a.name == name; });
    if (found != std::end(kProcessActions))
      return process_end::Request{pid, start_time, found->mode};
  }
  // Built from the table, so a new action shows up in the text by itself: "action must be one of
  // stop, continue, SIGTERM" and so on.
  std::string names;
  for (const ProcessAction& a : kProcessActions)
    names += (names.empty() ? "" : ", ") + std::string(a.name);
  return "action must be one of " + names;
}

std::variant<process_end::PriorityRequest, std::string> parse_priority_request(const json& args) {
  const auto identity = parse_identity(args, "priority", "pid, start_time and priority");
  if (const auto* error = std::get_if<std::string>(&identity)) return *error;
  const auto [pid, start_time] = std::get<ProcessIdentity>(identity);
  // A JSON 5.0 counts as a float and is refused; -20 and 19 pass, 20 does not.
  const json& priority = args["priority"];
  // Whole numbers only; one beyond the scale is the checks' to refuse, in the user's words.
  if (!priority.is_number_integer() || priority.get<std::int64_t>() < -20 ||
      priority.get<std::int64_t>() > 19)
    return std::string("priority must be a whole number from -20 to 19");
  return process_end::PriorityRequest{pid, start_time, priority.get<int>()};
}

shell::CommandResult process_action_command(const json& args, process_end::Processes& processes) {
  const auto parsed = parse_action_request(args);
  if (const auto* error = std::get_if<std::string>(&parsed))
    return shell::CommandResult::failure(invalid(kProcessActionCommand, *error));
  // Stopping, resuming and the signals all go through end_process; the mode in the request tells
  // them apart.
  const process_end::Outcome outcome =
      process_end::end_process(processes, std::get<process_end::Request>(parsed));
  if (!outcome.done) return shell::CommandResult::failure(outcome.refusal);
  return shell::CommandResult::success();
}

shell::CommandResult process_priority_command(const json& args, process_end::Processes& processes) {
  const auto parsed = parse_priority_request(args);
  if (const auto* error = std::get_if<std::string>(&parsed))
    return shell::CommandResult::failure(invalid(kProcessPriorityCommand, *error));
  const process_end::Outcome outcome =
      process_end::set_priority(processes, std::get<process_end::PriorityRequest>(parsed));
  if (!outcome.done) return shell::CommandResult::failure(outcome.refusal);
  return shell::CommandResult::success();
}

}  // namespace halvix::app
