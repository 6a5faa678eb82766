// get_system_info: who and where the monitor runs, for the page's greeting.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "text/os_release.hpp"

namespace halvix::app {

inline constexpr std::string_view kSystemInfoCommand = "get_system_info";

struct SystemInfo {
  std::string username;
  std::string hostname;
  std::string os;
  // Appended: halvix's own pid as the process list numbers it, so that the page can tell its own
  // rows (itself, its web view) before it asks to end one.
  std::uint32_t pid = 0;
  // Appended: the signals the page may offer by name, as process_action takes them (none on
  // Windows), so that the page never guesses the system.
  std::vector<std::string_view> signals;
};

using text::pretty_name;

// Linux: os-release's pretty name, "<kernel name> <release>" on a system without one. Windows:
// the edition, its release and build. One implementation per system (linux/, windows/).
SystemInfo read_system_info();

// What get_system_info answers: the texts above and halvix's own pid as the process list has it.
SystemInfo system_info();

inline nlohmann::json to_json(const SystemInfo& info) {
  return {{"username", info.username},
          {"hostname", info.hostname},
          {"os", info.os},
          {"pid", info.pid},
          {"signals", info.signals}};
}

}  // namespace halvix::app
