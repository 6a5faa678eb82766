// A count that halves every half-life: what an address has done lately, forgiven in time; and the
// rule that keeps a table of such records bounded.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>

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
  // How long until it falls to `threshold` (zero when it is below already); only then below.
  Clock::duration until_below(double threshold, Clock::time_point now,
                              std::chrono::seconds half_life) const {
    const double left = at(now, half_life);
    if (left < threshold) return Clock::duration::zero();
    if (threshold <= 0) return Clock::duration::max();
    const std::chrono::duration<double> until(half_life.count() * std::log2(left / threshold));
    return std::chrono::duration_cast<Clock::duration>(until);
  }
};

// Brings `table` (address to record) below `limit` entries, before a new address is added: those
// that `hold` nothing and have (nearly) nothing counted against them (`count`) go first, then the
// least counted of those that hold nothing. Those that hold something stay: what they hold is
// bounded elsewhere.
template <class Table, class Holds, class Count>
void forget_quiet_addresses(Table& table, std::size_t limit, Holds holds, Count count) {
  std::erase_if(table, [&](const auto& entry) {
    return !holds(entry.second) && count(entry.second).value < 1;
  });
  while (table.size() >= limit) {
    auto least = table.end();
    for (auto it = table.begin(); it != table.end(); ++it) {
      if (!holds(it->second) &&
          (least == table.end() || count(it->second).value < count(least->second).value))
        least = it;
    }
    if (least == table.end()) return;
    table.erase(least);
  }
}

}  // namespace halvix::exporter
