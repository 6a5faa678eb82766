// end_process: the page's request to end one process of the table, {"pid":N,"start_time":N,
// "force":B}. The arguments are checked strictly before any check of the process itself.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "process_end/process_end.hpp"
#include "shell/bridge.hpp"

namespace halvix::app {

inline constexpr const char* kEndProcessCommand = "end_process";

// The process a request names, as the table showed it.
struct ProcessIdentity {
  std::uint32_t pid = 0;
  std::uint64_t start_time = 0;
};
// The pid and start time of `args`, an object of exactly those and `extra` (one more key, or
// none when empty); otherwise the text that says what is wrong. `expected` lists the keys for
// that text ("pid, start_time and force").
std::variant<ProcessIdentity, std::string> parse_identity(const nlohmann::json& args,
                                                          std::string_view extra,
                                                          std::string_view expected);

// The request, or the text that says what is wrong with the arguments.
std::variant<process_end::Request, std::string> parse_end_request(const nlohmann::json& args);

// Success (null payload) when the process was asked to end; otherwise the refusal's text.
shell::CommandResult end_process_command(const nlohmann::json& args,
                                         process_end::Processes& processes);

}  // namespace halvix::app
