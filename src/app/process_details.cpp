/*
 * Answers a request in three stages: check the identity, have process_end describe the process,
 * render the result as JSON. to_json writes plain figures straight into the object and passes
 * those that may be withheld through put, so a key is present whether or not its figure could be
 * read.
 */
#include "app/process_details.hpp"

#include <string>

#include "app/end_process.hpp"

namespace halvix::app {
namespace {

using nlohmann::json;

// Puts `figure` under `key`: its value, or null with the reason under "withheld".
template <typename T>
void put(json& out, const char* key, const process_end::Withheld<T>& figure) {
  if (figure.value) {
    out[key] = *figure.value;
  } else {
    out[key] = nullptr;
    out["withheld"][key] = figure.reason;
  }
}

}  // namespace

json to_json(const process_end::Details& d) {
  // "withheld" starts as an empty object, so the page gets {} rather than a missing key when put
  // records no reason.
  json out = {{"ended", false},
              {"ppid", d.ppid},
              {"started_at", d.started_at},
              {"threads", d.threads},
              {"withheld", json::object()}};
  put(out, "arguments", d.arguments);
  put(out, "executable", d.executable);
  put(out, "user", d.user);
  put(out, "priority", d.priority);
  put(out, "memory_private", d.memory_private);
  put(out, "memory_shared", d.memory_shared);
  out["arguments_total"] = d.arguments_total;
  out["command_line_bytes"] = d.command_line_bytes;
  out["arguments_cut"] = d.arguments_cut;
  out["executable_note"] = d.executable_note;
  // A null here comes without a reason under "withheld", unlike the figures that go through put.
  out["started_by"] = d.started_by ? json(*d.started_by) : json(nullptr);
  return out;
}

shell::CommandResult process_details_command(const json& args, process_end::Processes& processes) {
  const auto identity = parse_identity(args, {}, "pid and start_time");
  if (const auto* error = std::get_if<std::string>(&identity)) {
    return shell::CommandResult::failure(std::string("invalid arguments for ") +
                                         kProcessDetailsCommand + ": " + *error);
  }
  const auto [pid, start_time] = std::get<ProcessIdentity>(identity);
  const process_end::Described described =
      process_end::describe_process(processes, pid, start_time);
  if (described.details) return shell::CommandResult::success(to_json(*described.details));
  // An ended process is told from other refusals by this text alone, so any rewording must go
  // through the constant. The page gets a success for it, not an error.
  if (described.refusal == process_end::message::kEnded)
    return shell::CommandResult::success(json{{"ended", true}});
  return shell::CommandResult::failure(described.refusal);
}

}  // namespace halvix::app
