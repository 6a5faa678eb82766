/*
 * Three commands share one template that checks the identity, fetches a listing and wraps it in
 * the answer. Each command supplies its name, the JSON key for its list and the process_end
 * function that reads it; the entry type then selects the to_json overload for the elements.
 * Optional values become null instead of being left out, so the entries of one list have the same
 * keys.
 */
#include "app/process_holdings.hpp"

#include <string>

#include "app/end_process.hpp"

namespace halvix::app {
namespace {

using nlohmann::json;

// Both branches are made json because the conditional operator needs a common type. It tests
// presence, not value: a position of 0 stays 0, and only an empty optional gives null.
template <typename T>
json or_null(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// One list's command: the identity of process_details, the list under `key`.
template <typename T, typename List>
shell::CommandResult holdings_command(const char* command, const char* key, const json& args,
                                      process_end::Processes& processes, List list) {
  const auto identity = parse_identity(args, {}, "pid and start_time");
  if (const auto* error = std::get_if<std::string>(&identity))
    return shell::CommandResult::failure(std::string("invalid arguments for ") + command + ": " +
                                         *error);
  const auto [pid, start_time] = std::get<ProcessIdentity>(identity);
  // T occurs in no parameter, so callers must name it, and it has to fit what the passed function
  // returns.
  const process_end::Listing<T> listed = list(processes, pid, start_time);
  // Tested before the refusal, so a process that is gone gives a successful answer even if a
  // refusal text came with it.
  if (listed.ended) return shell::CommandResult::success(json{{"ended", true}});
  if (!listed.refusal.empty()) return shell::CommandResult::failure(listed.refusal);
  // Made an array up front: a default json is null, so an empty list would otherwise reach the
  // page as null instead of [].
  json entries = json::array();
  for (const T& entry : listed.entries) entries.push_back(to_json(entry));
  return shell::CommandResult::success(
      json{{"ended", false},
           {key, std::move(entries)},
           {"withheld", listed.withheld.empty() ? json(nullptr) : json(listed.withheld)}});
}

}  // namespace

json to_json(const process_end::OpenFile& f) {
  json mode = f.mode ? json(process_end::mode_name(*f.mode)) : json(nullptr);
  return {{"fd", f.fd},
          {"kind", process_end::kind_name(f.kind)},
          {"target", f.target},
          {"deleted", f.deleted},
          {"mode", std::move(mode)},
          {"position", or_null(f.position)}};
}

json to_json(const process_end::Connection& c) {
  return {{"protocol", process_end::protocol_name(c.protocol)},
          {"local_address", c.local_address},
          {"local_port", c.local_port},
          {"remote_address", c.remote_address},
          {"remote_port", c.remote_port},
          {"state", process_end::state_name(c.state)},
          {"fd", or_null(c.fd)}};
}

json to_json(const process_end::MemoryMap& m) {
  // private is a C++ keyword, so the field behind that key is private_bytes.
  return {{"path", m.path},         {"kind", process_end::kind_name(m.kind)},
          {"mappings", m.mappings}, {"size", m.size},
          {"resident", m.resident}, {"private", m.private_bytes},
          {"shared", m.shared},     {"swap", m.swap}};
}

shell::CommandResult process_files_command(const json& args, process_end::Processes& processes) {
  return holdings_command<process_end::OpenFile>(kProcessFilesCommand, "files", args, processes,
                                                 process_end::list_files);
}

shell::CommandResult process_connections_command(const json& args,
                                                 process_end::Processes& processes) {
  return holdings_command<process_end::Connection>(kProcessConnectionsCommand, "connections", args,
                                                   processes, process_end::list_connections);
}

shell::CommandResult process_memory_maps_command(const json& args,
                                                 process_end::Processes& processes) {
  return holdings_command<process_end::MemoryMap>(kProcessMemoryMapsCommand, "maps", args,
                                                  processes, process_end::list_memory_maps);
}

}  // namespace halvix::app
