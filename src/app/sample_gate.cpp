#include "app/sample_gate.hpp"

#include "monitor/metrics_sampler.hpp"

namespace halvix::app {

void SampleGate::set_emit(Emit emit) {
  std::lock_guard lock(mutex_);
  emit_ = std::move(emit);
  if (!emit_) held_.clear();
}

bool SampleGate::pass(std::string_view event, const std::string& json) {
  std::lock_guard lock(mutex_);
  if (!emit_) return false;
  if (shown_ && event == monitor::kMetricsEvent) return emit_(event, json);
  if (held_.size() == kHeld) held_.pop_front();
  held_.push_back(json);
  // A record without its list that was taken while the page was still hidden, and arrives once
  // it is seen, goes to the histories at once.
  return shown_ ? hand_over_held() : true;
}

void SampleGate::set_shown(bool shown) {
  std::lock_guard lock(mutex_);
  shown_ = shown;
  if (shown_) (void)hand_over_held();
}

bool SampleGate::hand_over_held() {
  if (held_.empty()) return true;
  std::string records = "[";
  for (const std::string& json : held_) {
    if (records.size() > 1) records += ',';
    records += json;
  }
  records += ']';
  held_.clear();
  // Lost when it fails (the shell closing), like any other sample.
  return emit_ && emit_(monitor::kMetricsHistoryEvent, records);
}

std::size_t SampleGate::held() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

}  // namespace halvix::app
