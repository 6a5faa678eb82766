// The device rules' cases: listings of devices of every carrier and the totals the byte-once rule
// must give, and the interfaces the listed-interface rule shows; shared by the native tests and
// the program that runs them as a Windows executable under Wine.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sysinfo/counter_totals.hpp"
#include "sysinfo/device_rules.hpp"

namespace halvix::sysinfo::cases {

struct CarriedReading {
  std::string device;
  Carrier carrier;
  std::uint64_t counter = 0;  // lifetime bytes, one direction is enough
};
using CarriedListing = std::vector<CarriedReading>;

struct ByteOnceCase {
  std::string what;
  std::vector<CarriedListing> listings;
  std::uint64_t total = 0;  // after the last listing, counted from the first
};

inline std::vector<ByteOnceCase> byte_once_cases() {
  using enum Carrier;
  return {
      {"a bridge over a wired card with a veth pair carries the card's bytes once",
       {{{"eth0", physical, 1000}, {"br0", stacked, 500}, {"veth0", stacked, 500}},
        {{"eth0", physical, 1700}, {"br0", stacked, 1200}, {"veth0", stacked, 1200}}},
       700},
      {"a wired and a wireless card both count",
       {{{"eth0", physical, 10}, {"wlan0", physical, 10}},
        {{"eth0", physical, 30}, {"wlan0", physical, 15}}},
       25},
      {"a tunnel's bytes went over the card already",
       {{{"wlan0", physical, 0}, {"wg0", stacked, 0}},
        {{"wlan0", physical, 900}, {"wg0", stacked, 800}}},
       900},
      {"a namespace with no card counts its veth end",
       {{{"lo", local, 0}, {"eth0@veth", stacked, 100}},
        {{"lo", local, 50}, {"eth0@veth", stacked, 160}}},
       60},
      {"partitions never add to their disk, nor device-mapper over it",
       {{{"nvme0n1", physical, 4096}, {"nvme0n1p1", part, 2048}, {"dm-0", stacked, 2048}},
        {{"nvme0n1", physical, 8192}, {"nvme0n1p1", part, 6144}, {"dm-0", stacked, 6144}}},
       4096},
      {"loop and ram devices never count",
       {{{"sda", physical, 0}, {"loop0", local, 0}, {"zram0", local, 0}},
        {{"sda", physical, 512}, {"loop0", local, 1 << 20}, {"zram0", local, 1 << 20}}},
       512},
      {"a card that appears later makes its stacked devices stop counting",
       {{{"veth0", stacked, 100}},
        {{"veth0", stacked, 150}},
        {{"veth0", stacked, 400}, {"eth0", physical, 300}}},
       50 + 300},
  };
}

// The total that the rule gives over a case's listings, with devices keyed by `key_of`.
template <class Key, class KeyOf>
std::uint64_t run_byte_once_case(const ByteOnceCase& c, KeyOf key_of) {
  CounterTotals<Key, 1> totals;
  for (const CarriedListing& listing : c.listings) {
    bool has_physical = false;
    for (const CarriedReading& r : listing)
      has_physical = has_physical || r.carrier == Carrier::physical;
    for (const CarriedReading& r : listing) {
      if (r.carrier == Carrier::part || r.carrier == Carrier::local) continue;
      totals.add(key_of(r.device), {r.counter}, counts_once(r.carrier, has_physical));
    }
    totals.end_listing();
  }
  return totals.totals()[0];
}

struct ListedCase {
  std::string what;
  bool up = false;
  std::uint64_t received = 0, sent = 0;  // lifetime counters
  bool listed = false;
};

inline std::vector<ListedCase> listed_interface_cases() {
  return {
      {"up and carrying traffic", true, 5000, 300, true},
      {"up and silent: a link just brought up", true, 0, 0, true},
      {"down and silent: an adapter never used", false, 0, 0, false},
      {"down after receiving: an unplugged cable", false, 5000, 0, true},
      {"down after sending only", false, 0, 1, true},
  };
}

}  // namespace halvix::sysinfo::cases
