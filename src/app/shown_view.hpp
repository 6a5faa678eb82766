// Which view the page shows, and whether the page is on screen at all, as the page tells it with
// set_shown_view. The sampler reads it each cycle to gather the costly figures only while a view
// shows them: the processors' frequency and the filesystems for Resources, every process's I/O
// counters for Processes. The process list goes with every sample the page gets; while the page is
// hidden it gets none, and no process is read at all.
#pragma once

#include <atomic>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "monitor/metrics_sampler.hpp"
#include "shell/bridge.hpp"
#include "sysinfo/system.hpp"

namespace halvix::app {

inline constexpr std::string_view kSetShownView = "set_shown_view";

class ShownView {
 public:
  enum class View : std::uint8_t { dashboard, resources, processes };

  // set_shown_view {"view":"dashboard"|"resources"|"processes", "shown": true|false}; "shown"
  // may be left out and then means true. Anything else is refused with an error and changes
  // nothing. A change that wants more of the process table (the page shown again, the I/O
  // counters wanted) wakes the sampler, so that the figures follow at once instead of after the
  // pause.
  shell::CommandResult command(const nlohmann::json& args);

  View view() const { return view_.load(std::memory_order_relaxed); }
  bool shown() const { return shown_.load(std::memory_order_relaxed); }
  // What the coming cycle gathers. Safe from any thread.
  sysinfo::Request request() const;
  // The sampler's pause ends early when this is notified.
  monitor::Wakeup& wakeup() { return wakeup_; }

 private:
  // Written on the shell's thread, read on the sampler's; a stale read costs one cycle.
  std::atomic<View> view_{View::dashboard};
  std::atomic<bool> shown_{true};
  monitor::Wakeup wakeup_;
};

}  // namespace halvix::app
