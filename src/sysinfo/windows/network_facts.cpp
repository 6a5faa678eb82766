/*
 * Classifies an interface by ordered tests, the first match deciding; both rules share one tunnel
 * test, so a tunnel is never physical or wired.
 */
#include "network_facts.hpp"

namespace halvix::sysinfo::windows {
namespace {

bool tunnel(const InterfaceKind& kind) {
  return kind.type == kInterfaceTunnel || kind.type == kInterfacePpp || kind.tunnel_type != 0;
}

}  // namespace

Carrier interface_carrier(const InterfaceKind& kind) {
  if (kind.type == kInterfaceLoopback) return Carrier::local;
  if (kind.filter) return Carrier::part;
  // The hardware flag alone is not enough: a PPP link that sets it is still stacked.
  return kind.hardware && !tunnel(kind) ? Carrier::physical : Carrier::stacked;
}

NetworkKind network_kind(const InterfaceKind& kind) {
  constexpr std::uint32_t kWireless = 71;  // IF_TYPE_IEEE80211
  if (tunnel(kind)) return NetworkKind::tunnel;
  if (!kind.hardware) return NetworkKind::virtual_;
  return kind.type == kWireless ? NetworkKind::wireless : NetworkKind::wired;
}

}  // namespace halvix::sysinfo::windows
