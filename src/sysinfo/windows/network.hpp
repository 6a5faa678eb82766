// The network interfaces on Windows: their counters from GetIfTable2, each byte counted once by
// the device rules, and their addresses from GetAdaptersAddresses when the details are asked for.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "network_facts.hpp"
#include "sysinfo/counter_totals.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo::windows {

class Network {
 public:
  // The interfaces with their traffic since the previous reading, and the totals.
  void read(Readings& readings, bool details);

 private:
  void read_addresses();

  CounterTotals<std::uint64_t> totals_;  // by interface identifier: bytes in and out
  struct Addresses {
    std::string ipv4;
    std::string ipv6;
  };
  std::unordered_map<std::uint64_t, Addresses> addresses_;  // by interface identifier
  std::vector<Carrier> carriers_;  // of the table's rows, scratch of read()
  bool failed_ = false;
};

}  // namespace halvix::sysinfo::windows
