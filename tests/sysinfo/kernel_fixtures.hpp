// The network stack's and the kernel's tally files of a fixture machine, as a Debian 12 kernel
// (6.1) writes them, for the facility's and the endpoint's tests.
#pragma once

#include <string>

#include "fixture_tree.hpp"

namespace halvix::testing {

inline void write_network_stack(const FixtureTree& tree) {
  tree.write("proc/net/sockstat",
             "sockets: used 38\nTCP: inuse 9 orphan 1 tw 10 alloc 11 mem 3\n"
             "UDP: inuse 2 mem 4\nUDPLITE: inuse 0\nRAW: inuse 0\nFRAG: inuse 0 memory 0\n");
  tree.write("proc/net/sockstat6",
             "TCP6: inuse 5\nUDP6: inuse 6\nUDPLITE6: inuse 0\nRAW6: inuse 0\n"
             "FRAG6: inuse 0 memory 0\n");
  // Ip and Tcp tables as the kernel lays them out: a line of names, then one of numbers; MaxConn
  // is -1.
  tree.write("proc/net/snmp",
             "Ip: Forwarding DefaultTTL InReceives\nIp: 1 64 1000\n"
             "Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens AttemptFails "
             "EstabResets CurrEstab InSegs OutSegs RetransSegs InErrs OutRsts InCsumErrors\n"
             "Tcp: 1 200 120000 -1 500 400 3 2 9 80000 90000 33977 7 115096 1\n"
             "Udp: InDatagrams NoPorts\nUdp: 10 2\n");
  tree.write("proc/net/netstat",
             "TcpExt: SyncookiesSent SyncookiesRecv ListenOverflows ListenDrops TCPTimeouts\n"
             "TcpExt: 0 0 46352 46360 12\n"
             "IpExt: InNoRoutes InTruncatedPkts\nIpExt: 0 0\n");
  tree.write("proc/sys/fs/file-nr", "2229\t0\t9223372036854775807\n");
  tree.write("proc/vmstat",
             "nr_free_pages 1000\npgfault 998877\npgmajfault 33226\nswap_ra 10\n"
             "oom_kill 2\n");
}

// A network card's folder as the kernel lays it out, with its link's files: an empty carrier reads
// an error, as a link's that is down does (EINVAL); an empty speed is left out, as a virtual
// interface has none.
struct Link {
  std::string name, operstate, carrier, speed, mtu, changes = "0";
};
inline void write_link(const FixtureTree& tree, const Link& link) {
  const std::string card = "devices/pci0000:00/0000:00:03.0";
  const std::string folder = "sys/" + card + "/net/" + link.name + "/";
  tree.write(folder + "type", "1\n");
  tree.link(folder + "device", "../../../0000:00:03.0");
  tree.write(folder + "operstate", link.operstate + "\n");
  if (link.carrier.empty())
    tree.link(folder + "carrier", "/proc/self/mem");
  else
    tree.write(folder + "carrier", link.carrier + "\n");
  if (!link.speed.empty()) tree.write(folder + "speed", link.speed + "\n");
  tree.write(folder + "mtu", link.mtu + "\n");
  tree.write(folder + "carrier_changes", link.changes + "\n");
  tree.link("sys/class/net/" + link.name, "../../" + card + "/net/" + link.name);
}

}  // namespace halvix::testing
