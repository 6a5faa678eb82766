// A count that halves every half-life: what an address has done lately, forgiven in time.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>

namespace halvix::exporter {

struct DecayingCount {
  using Clock = std::chrono::steady_clock;

  double value = 0;  // as of `updated`
  Clock::time_point updated{};

  double at(Clock::time_point now, std::chrono::seconds half_life) const {
    const std::chrono::duration<double> passed = now - updated;
    return value * std::exp2(-std::max(0.0, passed.count()) / half_life.count());
  }
  // Never below zero: what an address does well does not pay for what it does later.
  void add(double change, Clock::time_point now, std::chrono::seconds half_life) {
    value = std::max(0.0, at(now, half_life) + change);
    updated = now;
  }
};

}  // namespace halvix::exporter
