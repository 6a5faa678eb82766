// What every operating system decides alike about the devices it lists: which devices' bytes the
// machine's totals count (each byte that reaches or leaves the machine once, however many devices
// pass it on), and which network interfaces are listed at all. A backend only maps what its
// system tells of a device to a Carrier.
#pragma once

#include <cstdint>

namespace halvix::sysinfo {

// How a device stands to the bytes it carries.
enum class Carrier : std::uint8_t {
  physical,  // hardware: a network card, a whole disk
  // Passes on what devices below or beside it carry: bridges, bonds, VLANs, veth pairs, tunnels,
  // virtual switches and VPN adapters; device-mapper and software RAID over the disks.
  stacked,
  local,  // never leaves memory or a file: loopback, loop and ram devices
  // A share of another device's bytes: a partition, a filter driver's layer over an adapter.
  part,
};

// Physical devices count. A listing that holds none (a container's network namespace, which
// sees only its end of a veth pair) counts its stacked devices instead, the only way its
// traffic goes. Local devices and parts never count.
bool counts_once(Carrier carrier, bool listing_has_physical);

// An interface is listed unless it is down and has never carried a byte (lifetime counters): an
// adapter that is unplugged now but moved traffic before stays in view with its history.
bool listed_interface(bool up, std::uint64_t received, std::uint64_t sent);

}  // namespace halvix::sysinfo
