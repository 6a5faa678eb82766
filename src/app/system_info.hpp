// get_system_info: who and where the monitor runs, for the page's greeting.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "text/os_release.hpp"

namespace halvix::app {

inline constexpr std::string_view kSystemInfoCommand = "get_system_info";

struct SystemInfo {
  std::string username;
  std::string hostname;
  std::string os;
};

using text::pretty_name;

// Linux: os-release's pretty name, "<kernel name> <release>" on a system without one. Windows:
// the edition, its release and build. One implementation per system (linux/, windows/).
SystemInfo read_system_info();

inline nlohmann::json to_json(const SystemInfo& info) {
  return {{"username", info.username}, {"hostname", info.hostname}, {"os", info.os}};
}

}  // namespace halvix::app
