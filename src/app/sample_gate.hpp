// Samples on their way to the page: passed on at once while the page is seen, held while it is
// hidden and handed over, oldest first, the moment it is seen again. A hidden page's web process
// then does nothing per sample, and still gets every sample that its histories keep: each
// carries the time it was taken.
//
// Every "metrics-update" that reaches the page is a whole record, its process list included. What
// was held goes instead as one "metrics-history" event, a JSON array of the records for the
// histories alone: a hidden page's cycles read no process, so their records have no list.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace halvix::app {

class SampleGate {
 public:
  using Emit = std::function<bool(std::string_view event, const std::string& json)>;
  // The page's histories keep the last 60 samples; older ones would change nothing it shows.
  static constexpr std::size_t kHeld = 60;

  // Where samples go; none (the default, and after the sampler ends) drops them.
  void set_emit(Emit emit);
  // From the sampler: a whole record under "metrics-update", a record without its list under
  // "metrics-history". True when passed on or held. A record without its list never goes out as
  // "metrics-update": seen or not, it joins the histories.
  bool pass(std::string_view event, const std::string& json);
  // From the shell, whenever the page says whether it is seen; seen again, what is held goes
  // first, before any later sample.
  void set_shown(bool shown);
  std::size_t held() const;

 private:
  bool hand_over_held();  // mutex_ held
  void hold(const std::string& json);

  mutable std::mutex mutex_;  // held while passing on, so that no sample overtakes another
  Emit emit_;
  bool shown_ = true;
  // Record texts in a ring, oldest at first_: each is written over in place, so that a hidden
  // page's cycle, once the ring has gone round, allocates nothing.
  std::array<std::string, kHeld> held_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  std::string records_;  // the history event's text, kept for its room
};

}  // namespace halvix::app
