// end_process: the page's request to end one process of the table, {"pid":N,"start_time":N,
// "force":B}. The arguments are checked strictly before any check of the process itself.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "process_end/process_end.hpp"
#include "shell/bridge.hpp"

namespace halvix::app {

inline constexpr const char* kEndProcessCommand = "end_process";

// The request, or the text that says what is wrong with the arguments.
std::variant<process_end::Request, std::string> parse_end_request(const nlohmann::json& args);

// Success (null payload) when the process was asked to end; otherwise the refusal's text.
shell::CommandResult end_process_command(const nlohmann::json& args,
                                         process_end::Processes& processes);

}  // namespace halvix::app
