// Readings of per-device counters and the totals they must give, shared by the native tests (the
// arithmetic alone, and the Linux facility reading the same listings from a fixture /proc) and by
// the program that runs them as a Windows executable under Wine.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "sysinfo/counter_totals.hpp"

namespace halvix::sysinfo::cases {

struct Reading {
  std::string device;
  std::uint64_t received = 0;
  std::uint64_t sent = 0;
};
using Listing = std::vector<Reading>;
using Totals = std::array<std::uint64_t, 2>;

struct CounterCase {
  std::string what;
  CounterMemory memory;
  std::vector<Listing> listings;
  std::vector<Totals> totals;  // after each listing
  std::size_t remembered_at_most = std::numeric_limits<std::size_t>::max();
};

inline constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A host that creates an interface with a new name for every listing (containers coming and
// going) while eth0 carries 1000 bytes each way per listing.
inline CounterCase churn_case() {
  CounterCase c{"new names every listing keep the table bounded", {}, {}, {}, 1 + 1 + 64};
  Totals total{0, 0};
  for (std::uint64_t i = 0; i < 300; ++i) {
    c.listings.push_back(
        {{"eth0", 1'000'000 + 1000 * i, 2'000'000 + 1000 * i}, {"veth" + std::to_string(i), 7, 3}});
    // Each new interface counted from zero since it appeared; the first listing is the baseline.
    if (i > 0) total = {total[0] + 1000 + 7, total[1] + 1000 + 3};
    c.totals.push_back(total);
  }
  return c;
}

inline std::vector<CounterCase> counter_cases() {
  const CounterMemory remember_3{3, 64};
  std::vector<CounterCase> all = {
      {"the first listing is the baseline",
       {},
       {{{"eth0", 5'000'000, 1'000'000}}, {{"eth0", 5'000'100, 1'000'030}}},
       {{0, 0}, {100, 30}}},
      {"devices add up",
       {},
       {{{"eth0", 10, 20}, {"wlan0", 1000, 2000}}, {{"eth0", 15, 21}, {"wlan0", 1100, 2200}}},
       {{0, 0}, {105, 201}}},
      {"a reset counter contributes its new value",
       {},
       {{{"eth0", 900, 9}}, {{"eth0", 1000, 10}}, {{"eth0", 30, 3}}, {{"eth0", 50, 5}}},
       {{0, 0}, {100, 1}, {130, 4}, {150, 6}}},
      {"a device missing from one listing adds only its growth when back",
       {},
       {{{"eth0", 100, 100}, {"wg0", 100, 100}},
        {{"eth0", 200, 200}},
        {{"eth0", 300, 300}, {"wg0", 150, 170}}},
       {{0, 0}, {100, 100}, {250, 270}}},
      {"a device away for many listings adds only its growth when back",
       {},
       {{{"wg0", 1'000'000, 1'000'000}},
        {},
        {},
        {},
        {},
        {},
        {},
        {},
        {{"wg0", 1'000'500, 1'000'001}}},
       {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {500, 1}}},
      {"a device that appears later brings all of its counter",
       {},
       {{{"eth0", 0, 0}},
        {{"eth0", 10, 0}, {"usb0", 4000, 400}},
        {{"eth0", 10, 0}, {"usb0", 4040, 404}}},
       {{0, 0}, {4010, 400}, {4050, 404}}},
      {"when the first listing held nothing, the next one is the baseline",
       {},
       {{}, {{"eth0", 7'000'000, 7}}, {{"eth0", 7'000'040, 8}}},
       {{0, 0}, {0, 0}, {40, 1}}},
      {"no change", {}, {{{"eth0", 42, 42}}, {{"eth0", 42, 42}}}, {{0, 0}, {0, 0}}},
      {"counters near the top of the range",
       {},
       {{{"eth0", kMax - 10, kMax - 1}}, {{"eth0", kMax, kMax}}},
       {{0, 0}, {10, 1}}},
      {"totals stop at the top of the range rather than wrap",
       {},
       {{{"eth0", 0, 0}},
        {{"eth0", 0, 0}, {"a", kMax - 5, 1}},
        {{"eth0", 0, 0}, {"a", kMax - 5, 1}, {"b", 9, 1}}},
       {{0, 0}, {kMax - 5, 1}, {kMax, 2}}},
      {"a device within its memory adds only its growth",
       remember_3,
       {{{"eth0", 1, 1}, {"wg0", 100, 10}},
        {{"eth0", 1, 1}},
        {{"eth0", 1, 1}},
        {{"eth0", 1, 1}, {"wg0", 150, 20}}},
       {{0, 0}, {0, 0}, {0, 0}, {50, 10}}},
      {"a device gone longer than its memory brings all of its counter when back",
       remember_3,
       {{{"eth0", 1, 1}, {"wg0", 100, 10}},
        {{"eth0", 1, 1}},
        {{"eth0", 1, 1}},
        {{"eth0", 1, 1}},
        {{"eth0", 1, 1}, {"wg0", 150, 20}}},
       {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {150, 20}},
       2},
      {"beyond the limit of vanished devices the longest gone is forgotten",
       {100, 2},
       {{{"a", 100, 0}, {"b", 100, 0}, {"c", 100, 0}, {"x", 0, 0}},
        {{"b", 100, 0}, {"c", 100, 0}, {"x", 0, 0}},
        {{"c", 100, 0}, {"x", 0, 0}},
        {{"x", 0, 0}},
        {{"a", 150, 0}, {"b", 150, 0}, {"c", 150, 0}, {"x", 0, 0}}},
       {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {250, 0}}},
      {"devices that vanished together are forgotten together",
       {100, 1},
       {{{"a", 100, 0}, {"b", 100, 0}, {"x", 0, 0}},
        {{"x", 0, 0}},
        {{"a", 110, 0}, {"b", 120, 0}, {"x", 0, 0}}},
       {{0, 0}, {0, 0}, {230, 0}},
       3},
  };
  all.push_back(churn_case());
  return all;
}

// Runs one case through a CounterTotals keyed by Key; `key_of` turns a device name into a key.
// Returns the totals after each listing and the devices held at the end.
template <class Key, class KeyOf>
std::pair<std::vector<Totals>, std::size_t> run_counter_case(const CounterCase& c, KeyOf key_of) {
  CounterTotals<Key> counters(c.memory);
  std::vector<Totals> totals;
  for (const Listing& listing : c.listings) {
    for (const Reading& r : listing) counters.add(key_of(r.device), {r.received, r.sent});
    counters.end_listing();
    totals.push_back(counters.totals());
  }
  return {totals, counters.remembered()};
}

// Numbers for device names in the order they first appear, as Windows keys devices.
class NumberedKeys {
 public:
  std::uint64_t operator()(const std::string& name) {
    return numbers_.try_emplace(name, numbers_.size() + 1).first->second;
  }

 private:
  std::map<std::string, std::uint64_t> numbers_;
};

}  // namespace halvix::sysinfo::cases
