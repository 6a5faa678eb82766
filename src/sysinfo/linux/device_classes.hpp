// What the kernel's listed devices are: which network interfaces and block devices carry traffic
// worth counting (counts_once decides from that), and each interface's kind. Decided once for
// every reader of the listings.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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
                      std::vector<std::string_view>& listed, Classify classify) {
  // Written over the last listing's names, and their sorted views in `listed`, so that a steady
  // listing allocates nothing.
  names.resize(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) names[i].assign(rows[i].name);
  bool has_physical = false;
  for (const std::string& name : names) {
    auto [it, inserted] = kinds.try_emplace(name);
    if (inserted) it->second = classify(name);
    has_physical = has_physical || carrier_of(it->second) == Carrier::physical;
  }
  listed.assign(names.begin(), names.end());
  std::sort(listed.begin(), listed.end());
  std::erase_if(kinds, [&](const auto& kv) {
    return !std::binary_search(listed.begin(), listed.end(), std::string_view(kv.first));
  });
  return has_physical;
}

}  // namespace halvix::sysinfo::proc
