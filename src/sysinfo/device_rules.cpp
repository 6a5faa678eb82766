/*
 * Pure rules over values already read: which devices' bytes enter the totals, and which interfaces
 * are shown.
 */
#include "sysinfo/device_rules.hpp"

namespace halvix::sysinfo {

bool counts_once(Carrier carrier, bool listing_has_physical) {
  return carrier == Carrier::physical || (carrier == Carrier::stacked && !listing_has_physical);
}

bool listed_interface(bool up, std::uint64_t received, std::uint64_t sent) {
  return up || received != 0 || sent != 0;
}

}  // namespace halvix::sysinfo
