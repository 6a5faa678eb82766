// Plain readings of what GetIfTable2 tells of an interface: how it stands to the bytes it
// carries (the device rules decide from that what counts) and what kind of link it is. No
// Windows headers, so that the native build tests them too.
#pragma once

#include <cstdint>

#include "sysinfo/device_rules.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo::windows {

struct InterfaceKind {
  std::uint32_t type = 0;         // IANA interface type (Type)
  std::uint32_t tunnel_type = 0;  // TunnelType; 0 for none
  bool hardware = false;          // InterfaceAndOperStatusFlags.HardwareInterface
  bool filter = false;            // InterfaceAndOperStatusFlags.FilterInterface
};
inline constexpr std::uint32_t kInterfaceLoopback = 24;  // IF_TYPE_SOFTWARE_LOOPBACK
inline constexpr std::uint32_t kInterfaceTunnel = 131;   // IF_TYPE_TUNNEL
inline constexpr std::uint32_t kInterfacePpp = 23;       // IF_TYPE_PPP

// A hardware adapter is physical. Virtual switches (Hyper-V, WSL), VPN adapters, tunnels and
// PPP links are stacked: what they carry goes over an adapter too. A filter driver's layer
// repeats the counters of the adapter it sits on (a part of it), and loopback never leaves the
// machine (local).
Carrier interface_carrier(const InterfaceKind& kind);

// What an interface carries, as its entry in the record tells it.
NetworkKind network_kind(const InterfaceKind& kind);

}  // namespace halvix::sysinfo::windows
