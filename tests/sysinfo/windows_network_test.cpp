// What the Windows interfaces' facts make of them: their carrier and their kind.
#include "sysinfo/windows/network_facts.hpp"

#include <cstdint>

#include <gtest/gtest.h>

namespace halvix::sysinfo::windows {
namespace {

// Each byte once, where it meets a device: interfaces as GetIfTable2 lists them on machines with
// virtual switches, VPNs and tunnels beside their adapters (`counted`), and in a listing with no
// hardware adapter at all (`alone`: a container's, or a machine on a VPN adapter only).
TEST(NetworkTotals, OnlyTheInterfacesThatCarryTheirOwnTraffic) {
  const struct {
    const char* what;
    InterfaceKind kind;
    bool counted, alone;
  } cases[] = {
      {"Ethernet adapter", {6, 0, true, false}, true, true},
      {"Wi-Fi adapter", {71, 0, true, false}, true, true},
      {"mobile broadband", {243, 0, true, false}, true, true},
      {"USB tethering", {6, 0, true, false}, true, true},
      {"Hyper-V or WSL virtual switch (vEthernet)", {6, 0, false, false}, false, true},
      {"the adapter's filter driver", {6, 0, true, true}, false, false},
      {"a virtual adapter's filter driver", {71, 0, false, true}, false, false},
      {"VPN adapter (TAP)", {6, 0, false, false}, false, true},
      {"VPN adapter (Wintun)", {53, 0, false, false}, false, true},
      {"VPN over PPP", {kInterfacePpp, 0, false, false}, false, true},
      {"PPPoE over the Ethernet adapter", {kInterfacePpp, 0, true, false}, false, true},
      {"Teredo", {kInterfaceTunnel, 14, false, false}, false, true},
      {"ISATAP", {kInterfaceTunnel, 13, false, false}, false, true},
      {"a tunnel that says it is hardware", {6, 2, true, false}, false, true},
      {"loopback", {kInterfaceLoopback, 0, false, false}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(counts_once(interface_carrier(c.kind), true), c.counted) << c.what;
    EXPECT_EQ(counts_once(interface_carrier(c.kind), false), c.alone) << c.what;
  }
}

TEST(Interfaces, KindFromTheTypeTheTunnelAndTheHardware) {
  const struct {
    std::uint32_t type, tunnel_type;
    bool hardware;
    NetworkKind kind;
  } cases[] = {
      {6, 0, true, NetworkKind::wired},       // Ethernet card
      {71, 0, true, NetworkKind::wireless},   // 802.11 card
      {6, 0, false, NetworkKind::virtual_},   // Hyper-V switch, VPN tap
      {71, 0, false, NetworkKind::virtual_},  // Wi-Fi Direct virtual adapter
      {131, 14, false, NetworkKind::tunnel},  // Teredo
      {23, 0, false, NetworkKind::tunnel},    // PPP link
      {6, 3, false, NetworkKind::tunnel},     // a tunnel with an Ethernet face
  };
  for (const auto& c : cases)
    EXPECT_EQ(network_kind({.type = c.type,
                            .tunnel_type = c.tunnel_type,
                            .hardware = c.hardware,
                            .filter = false}),
              c.kind)
        << c.type << " " << c.tunnel_type;
}

}  // namespace
}  // namespace halvix::sysinfo::windows
