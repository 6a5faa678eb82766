// The decisions about what the kernel lists that every reader of it shares: which network
// interfaces and block devices carry traffic worth counting, which processes are kernel threads,
// and the name a process is shown by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sysinfo/device_rules.hpp"
#include "sysinfo/linux/proc_text.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo::proc {

inline constexpr std::uint64_t kSectorBytes = 512;  // diskstats counts 512-byte sectors

// What a network interface is, from <sys>/class/net: how it stands to the bytes it carries
// (counts_once decides from that whether they count) and its kind. `buffer` is scratch.
struct InterfaceClass {
  Carrier carrier = Carrier::stacked;
  NetworkKind kind = NetworkKind::virtual_;
};
InterfaceClass classify_interface(int sys_fd, const std::string& interface, std::string& buffer);
// How a block device stands to its bytes: whole disks are physical, device-mapper and software
// RAID stacked, loop and ram devices local, anything not listed in <sys>/block a part.
Carrier disk_carrier(int sys_fd, const std::string& device);
// The folder of a block device below <sys>, "block/<name>" ('/' in a name listed as '!').
std::string block_folder(const std::string& device);

inline Carrier carrier_of(Carrier carrier) { return carrier; }
template <class State>
Carrier carrier_of(const State& state) {
  return state.carrier;
}

// Copies the names of a listing's `rows` into `names` (the rows point into a buffer that
// classifying may reuse), classifies each one that `kinds` does not hold yet, forgets the kinds
// of devices no longer listed (one that comes back is looked at afresh), and tells whether the
// listing holds a physical device (see counts_once).
template <class State, class Classify>
bool classify_listing(std::unordered_map<std::string, State>& kinds,
                      const std::vector<DeviceRow>& rows, std::vector<std::string>& names,
                      Classify classify) {
  names.clear();
  for (const DeviceRow& row : rows) names.emplace_back(row.name);
  std::unordered_set<std::string_view> listed;
  bool has_physical = false;
  for (const std::string& name : names) {
    auto [it, inserted] = kinds.try_emplace(name);
    if (inserted) it->second = classify(name);
    has_physical = has_physical || carrier_of(it->second) == Carrier::physical;
    listed.insert(name);
  }
  std::erase_if(kinds, [&](const auto& kv) { return !listed.contains(kv.first); });
  return has_physical;
}

// The pid that a /proc entry names, with the length of its digits; none for every other entry.
std::optional<std::pair<std::uint32_t, std::size_t>> pid_of_entry(const char* d);

inline bool is_kernel_thread(const ProcessStat& stat) {
  return (stat.flags & 0x00200000) != 0;  // PF_KTHREAD
}
// The name of the process in <proc>/<pid_dir>: the kernel's cut name, or the full one that it
// starts from when the command line or the program's path tells it (see long_name_from_*).
std::string resolve_name(int proc_fd, const char* pid_dir, std::string_view comm,
                         bool kernel_thread);

}  // namespace halvix::sysinfo::proc
