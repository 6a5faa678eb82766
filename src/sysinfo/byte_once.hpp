// Which devices' bytes the machine's totals count, the same rule on every operating system: each
// byte that reaches or leaves the machine once, however many devices pass it on.
#pragma once

#include <cstdint>

namespace halvix::sysinfo {

// How a device stands to the bytes it carries.
enum class Carrier : std::uint8_t {
  physical,  // hardware: a network card, a whole disk
  // Passes on what devices below or beside it carry: bridges, bonds, VLANs, veth pairs, tunnels;
  // device-mapper and software RAID over the disks.
  stacked,
  local,  // never leaves memory or a file: loopback, loop and ram devices
  part,   // a share of another device's bytes: a partition
};

// Physical devices count. A listing that holds none (a container's network namespace, which
// sees only its end of a veth pair) counts its stacked devices instead, the only way its
// traffic goes. Local devices and parts never count.
constexpr bool counts_once(Carrier carrier, bool listing_has_physical) {
  return carrier == Carrier::physical || (carrier == Carrier::stacked && !listing_has_physical);
}

}  // namespace halvix::sysinfo
