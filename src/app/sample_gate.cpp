#include "app/sample_gate.hpp"

#include "monitor/metrics_sampler.hpp"

namespace halvix::app {

void SampleGate::set_emit(Emit emit) {
  std::lock_guard lock(mutex_);
  emit_ = std::move(emit);
  if (!emit_) count_ = 0;
}

bool SampleGate::pass(std::string_view event, const std::string& json) {
  std::lock_guard lock(mutex_);
  if (!emit_) return false;
  if (shown_ && event == monitor::kMetricsEvent) return emit_(event, json);
  hold(json);
  // A record without its list that was taken while the page was still hidden, and arrives once
  // it is seen, goes to the histories at once.
  return shown_ ? hand_over_held() : true;
}

void SampleGate::set_shown(bool shown) {
  std::lock_guard lock(mutex_);
  shown_ = shown;
  if (shown_) (void)hand_over_held();
}

void SampleGate::hold(const std::string& json) {
  if (count_ == kHeld) {
    first_ = (first_ + 1) % kHeld;  // the oldest gives way
    --count_;
  }
  held_[(first_ + count_) % kHeld].assign(json);
  ++count_;
}

bool SampleGate::hand_over_held() {
  if (count_ == 0) return true;
  records_.assign(1, '[');
  for (std::size_t i = 0; i < count_; ++i) {
    if (i > 0) records_ += ',';
    records_ += held_[(first_ + i) % kHeld];
  }
  records_ += ']';
  first_ = count_ = 0;
  // Lost when it fails (the shell closing), like any other sample.
  return emit_ && emit_(monitor::kMetricsHistoryEvent, records_);
}

std::size_t SampleGate::held() const {
  std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace halvix::app
