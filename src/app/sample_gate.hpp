// Samples on their way to the page: passed on at once while the page is seen, held while it is
// hidden and passed on, oldest first, the moment it is seen again. A hidden page's web process then
// does nothing per sample, and still gets every sample that its histories keep: each carries the
// time it was taken.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace halvix::app {

class SampleGate {
 public:
  using Emit = std::function<bool(std::string_view event, const std::string& json)>;
  // The page's histories keep the last 60 samples; older ones would change nothing it shows.
  static constexpr std::size_t kHeld = 60;

  // Where samples go; none (the default, and after the sampler ends) drops them.
  void set_emit(Emit emit);
  // From the sampler. True when passed on or held.
  bool pass(std::string_view event, const std::string& json);
  // From the shell, whenever the page says whether it is seen; seen again, what is held goes
  // first, in order, before any later sample.
  void set_shown(bool shown);
  std::size_t held() const;

 private:
  mutable std::mutex mutex_;  // held while passing on, so that no sample overtakes another
  Emit emit_;
  bool shown_ = true;
  std::deque<std::pair<std::string, std::string>> held_;
};

}  // namespace halvix::app
