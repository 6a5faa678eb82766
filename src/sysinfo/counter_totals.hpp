// Byte totals from per-device counters, the same arithmetic on every operating system: each
// refresh lists the devices it can see with their lifetime counters, and the totals grow by what
// the counters grew by since the previous listing.
//
// - The first listing that holds any counted device is the baseline: its counters are the past.
// - A device seen before contributes its growth; a counter that dropped (device re-created,
//   driver reset) contributes its new value, which is all it counted since the reset.
// - A device never seen before, after the baseline, counted from zero since it appeared, so all
//   of its counter is new.
// - A device missing from a listing (moved to another network namespace, a failed read, a
//   rename and back) is remembered with its last reading, so that when it returns only its
//   growth counts, not its lifetime counter a second time. The memory is bounded: a vanished
//   device is forgotten after `forget_after` listings, and at most `vanished_limit` vanished
//   devices are kept (the longest gone go first), so a host that creates devices with new names
//   all day keeps a table of what it lists now plus that bounded memory.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <unordered_map>
#include <vector>

namespace halvix::sysinfo {

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

inline std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b
             ? std::numeric_limits<std::uint64_t>::max()
             : a * b;
}

// What a counter contributes between two readings: its growth, or all of it after a reset.
inline std::uint64_t counter_step(std::uint64_t before, std::uint64_t now) {
  return now >= before ? now - before : now;
}

struct CounterMemory {
  // About an hour at the sampler's 2-second cycle: long enough for a namespace round trip or a
  // suspended VPN, short enough that a device gone for good stops taking room.
  std::uint64_t forget_after = 1800;
  std::size_t vanished_limit = 64;
};

// Key identifies a device (its name on Linux, its interface identifier or drive number on
// Windows); each device gives N counters (received and sent, read and written).
template <class Key, std::size_t N = 2>
class CounterTotals {
 public:
  using Counters = std::array<std::uint64_t, N>;

  explicit CounterTotals(CounterMemory memory = {}) : memory_(memory) {}

  // One device of the current listing; returns what it moved since its previous reading (all of
  // its counters for a device new after the baseline, nothing in the baseline). A device that
  // is not `counted` is followed the same way, for its own figures, and adds nothing to the
  // totals. A key given twice in one listing counts once per reading.
  Counters add(const Key& key, const Counters& counters, bool counted = true) {
    auto [it, first_seen] = devices_.try_emplace(key);
    Device& d = it->second;
    Counters step{};
    if (!(first_seen && baseline_)) {
      for (std::size_t i = 0; i < N; ++i) {
        step[i] = counter_step(first_seen ? 0 : d.last[i], counters[i]);
        if (counted) totals_[i] = saturating_add(totals_[i], step[i]);
      }
    }
    counted_in_listing_ = counted_in_listing_ || counted;
    d.last = counters;
    d.listing = listing_;
    return step;
  }

  // Closes the current listing: forgets what has been gone too long or too many.
  void end_listing() {
    // The baseline is the first listing that the totals count from.
    if (counted_in_listing_) baseline_ = false;
    counted_in_listing_ = false;
    vanished_.clear();
    std::erase_if(devices_, [this](const auto& kv) {
      const std::uint64_t gone_for = listing_ - kv.second.listing;
      if (gone_for == 0) return false;
      if (gone_for >= memory_.forget_after) return true;
      vanished_.push_back(kv.second.listing);
      return false;
    });
    if (vanished_.size() > memory_.vanished_limit) {
      // The first device by recency that does not fit goes, and with it every device seen last
      // at that listing or before: ties never decide by table order.
      const auto cut = vanished_.begin() + static_cast<std::ptrdiff_t>(memory_.vanished_limit);
      std::nth_element(vanished_.begin(), cut, vanished_.end(), std::greater<>());
      const std::uint64_t last_dropped = *cut;
      std::erase_if(devices_, [&](const auto& kv) {
        return kv.second.listing != listing_ && kv.second.listing <= last_dropped;
      });
    }
    ++listing_;
  }

  const Counters& totals() const { return totals_; }
  // Devices held now: those of the last listing and the remembered vanished ones.
  std::size_t remembered() const { return devices_.size(); }

 private:
  struct Device {
    Counters last{};
    std::uint64_t listing = 0;  // the last listing that held it
  };

  CounterMemory memory_;
  std::unordered_map<Key, Device> devices_;
  std::vector<std::uint64_t> vanished_;  // scratch of end_listing(), kept for its capacity
  std::uint64_t listing_ = 0;
  bool baseline_ = true;
  bool counted_in_listing_ = false;
  Counters totals_{};
};

}  // namespace halvix::sysinfo
