// Which view the page shows, as the page tells it with set_shown_view. The sampler reads it each
// cycle to gather the costly figures only while a view shows them: the processors' frequency for
// Resources, every process's I/O counters for Processes.
#pragma once

#include <atomic>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "shell/bridge.hpp"
#include "sysinfo/system.hpp"

namespace halvix::app {

inline constexpr std::string_view kSetShownView = "set_shown_view";

class ShownView {
 public:
  enum class View : std::uint8_t { dashboard, resources, processes };

  // set_shown_view {"view":"dashboard"|"resources"|"processes"}. Anything else is refused with
  // an error and changes nothing.
  shell::CommandResult command(const nlohmann::json& args);

  View view() const { return view_.load(std::memory_order_relaxed); }
  // The costly figures the shown view needs. Safe from any thread.
  sysinfo::Detail detail() const;

 private:
  // Written on the shell's thread, read on the sampler's; a stale read costs one cycle.
  std::atomic<View> view_{View::dashboard};
};

}  // namespace halvix::app
