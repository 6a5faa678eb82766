// The process the user saw, held, with its facts: `pid` opened and found with `start_time`. Every
// request about one process of the table passes here, so that none concerns another one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "process_end/process_end.hpp"

namespace halvix::process_end {

struct SeenProcess {
  Opened opened;
  std::optional<Facts> facts;  // set exactly when refusal is empty
  std::string_view refusal;
};
SeenProcess open_seen(Processes& processes, std::uint32_t pid, std::uint64_t start_time);

}  // namespace halvix::process_end
