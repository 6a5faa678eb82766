// process_details: the page's request for what the details panel shows of one process of the
// table, {"pid":N,"start_time":N}, read when asked. The answer is {"ended":true} once that process
// is gone, whatever now has its pid; otherwise the details, each figure the system withholds as
// null with its reason under "withheld".
#pragma once

#include <nlohmann/json.hpp>

#include "process_end/process_end.hpp"
#include "shell/bridge.hpp"

namespace halvix::app {

inline constexpr const char* kProcessDetailsCommand = "process_details";

nlohmann::json to_json(const process_end::Details& details);

shell::CommandResult process_details_command(const nlohmann::json& args,
                                             process_end::Processes& processes);

}  // namespace halvix::app
