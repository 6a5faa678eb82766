// The page's other requests about one process of the table, beside ending it:
//   process_action   {"pid":N,"start_time":N,"action":A}, A one of kProcessActions' names
//   process_priority {"pid":N,"start_time":N,"priority":P}, P from 0 (normal) to 19 (lowest)
// Both are checked as strictly as end_process, and answer null on success, else the refusal.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "process_end/process_end.hpp"
#include "shell/bridge.hpp"

namespace halvix::app {

inline constexpr const char* kProcessActionCommand = "process_action";
inline constexpr const char* kProcessPriorityCommand = "process_priority";

struct ProcessAction {
  std::string_view name;
  process_end::Mode mode;
};
// Stop and continue on every system; the signals by their names, which only Linux has.
inline constexpr ProcessAction kProcessActions[] = {
    {"stop", process_end::Mode::stop},     {"continue", process_end::Mode::resume},
    {"SIGTERM", process_end::Mode::end},   {"SIGINT", process_end::Mode::interrupt},
    {"SIGHUP", process_end::Mode::hangup}, {"SIGQUIT", process_end::Mode::quit},
    {"SIGKILL", process_end::Mode::force}, {"SIGUSR1", process_end::Mode::user1},
    {"SIGUSR2", process_end::Mode::user2},
};

std::variant<process_end::Request, std::string> parse_action_request(const nlohmann::json& args);
std::variant<process_end::PriorityRequest, std::string> parse_priority_request(
    const nlohmann::json& args);

shell::CommandResult process_action_command(const nlohmann::json& args,
                                            process_end::Processes& processes);
shell::CommandResult process_priority_command(const nlohmann::json& args,
                                              process_end::Processes& processes);

}  // namespace halvix::app
