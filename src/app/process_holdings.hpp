// What a process holds, for the three lists of the details panel, each read when the page asks:
//   process_files        {"pid":N,"start_time":N} -> {"ended":false,"files":[...],"withheld":T}
//   process_connections  {"pid":N,"start_time":N} -> {"ended":false,"connections":[...],...}
//   process_memory_maps  {"pid":N,"start_time":N} -> {"ended":false,"maps":[...],...}
// {"ended":true} once the process the user saw is gone; "withheld" null when the list is whole,
// else the sentence the page shows above it. Arguments as process_details takes them.
#pragma once

#include <nlohmann/json.hpp>

#include "process_end/holdings.hpp"
#include "process_end/process_end.hpp"
#include "shell/bridge.hpp"

namespace halvix::app {

inline constexpr const char* kProcessFilesCommand = "process_files";
inline constexpr const char* kProcessConnectionsCommand = "process_connections";
inline constexpr const char* kProcessMemoryMapsCommand = "process_memory_maps";

nlohmann::json to_json(const process_end::OpenFile& file);
nlohmann::json to_json(const process_end::Connection& connection);
nlohmann::json to_json(const process_end::MemoryMap& map);

shell::CommandResult process_files_command(const nlohmann::json& args,
                                           process_end::Processes& processes);
shell::CommandResult process_connections_command(const nlohmann::json& args,
                                                 process_end::Processes& processes);
shell::CommandResult process_memory_maps_command(const nlohmann::json& args,
                                                 process_end::Processes& processes);

}  // namespace halvix::app
