#include "app/sample_gate.hpp"

namespace halvix::app {

void SampleGate::set_emit(Emit emit) {
  std::lock_guard lock(mutex_);
  emit_ = std::move(emit);
  if (!emit_) held_.clear();
}

bool SampleGate::pass(std::string_view event, const std::string& json) {
  std::lock_guard lock(mutex_);
  if (!emit_) return false;
  if (shown_) return emit_(event, json);
  if (held_.size() == kHeld) held_.pop_front();
  held_.emplace_back(event, json);
  return true;
}

void SampleGate::set_shown(bool shown) {
  std::lock_guard lock(mutex_);
  shown_ = shown;
  if (!shown_) return;
  // A sample that fails now (the shell closing) is lost like any other.
  for (const auto& [event, json] : held_) {
    if (emit_) (void)emit_(event, json);
  }
  held_.clear();
}

std::size_t SampleGate::held() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

}  // namespace halvix::app
