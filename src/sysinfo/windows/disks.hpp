// The drives on Windows: each physical drive that the system lists, its counters from the disk
// performance request, its model and size from the storage queries when it first appears or
// when the details are asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "sysinfo/counter_totals.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo::windows {

class Disks {
 public:
  // The drives with their traffic since the previous reading, and the totals.
  void read(Readings& readings, bool details);

 private:
  // The system's device names (QueryDosDevice's list), or none when it cannot list them.
  std::u16string device_names();

  // By physical drive number: bytes read and written, and milliseconds not idle.
  CounterTotals<std::uint64_t, 3> totals_;
  struct DriveFacts {
    std::string model;
    std::optional<std::uint64_t> capacity;
  };
  std::unordered_map<unsigned, DriveFacts> drives_;  // by number, read with the details
  std::u16string device_names_;  // QueryDosDevice's buffer, kept between refreshes
  bool failed_ = false;
};

}  // namespace halvix::sysinfo::windows
