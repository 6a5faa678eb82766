#include "process_end/windows/connections.hpp"

#include "sysinfo/windows/win32.hpp"
// ws2ipdef before iphlpapi.
// clang-format off
#include <ws2ipdef.h>
#include <iphlpapi.h>
// clang-format on

#include <array>
#include <cstring>
#include <vector>

#include "process_end/address_text.hpp"

namespace halvix::process_end::windows_holdings {
namespace {

// A port as the tables hold it: in network byte order in the low 16 bits. Swapped here, as
// Winsock's ntohs would, without Winsock.
std::uint16_t port_of(DWORD port) {
  return static_cast<std::uint16_t>(((port & 0xff) << 8) | ((port >> 8) & 0xff));
}

std::string v4_text(DWORD address) {  // in network byte order
  std::array<std::uint8_t, 4> bytes{};
  std::memcpy(bytes.data(), &address, 4);
  return address_text(bytes);
}

std::string v6_text(const UCHAR (&address)[16]) {
  std::array<std::uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), address, 16);
  return address_text(bytes);
}

SocketState state_of(DWORD state) {
  switch (state) {
    case MIB_TCP_STATE_LISTEN:
      return SocketState::listen;
    case MIB_TCP_STATE_SYN_SENT:
      return SocketState::syn_sent;
    case MIB_TCP_STATE_SYN_RCVD:
      return SocketState::syn_received;
    case MIB_TCP_STATE_ESTAB:
      return SocketState::established;
    case MIB_TCP_STATE_FIN_WAIT1:
      return SocketState::fin_wait1;
    case MIB_TCP_STATE_FIN_WAIT2:
      return SocketState::fin_wait2;
    case MIB_TCP_STATE_CLOSE_WAIT:
      return SocketState::close_wait;
    case MIB_TCP_STATE_CLOSING:
      return SocketState::closing;
    case MIB_TCP_STATE_LAST_ACK:
      return SocketState::last_ack;
    case MIB_TCP_STATE_TIME_WAIT:
      return SocketState::time_wait;
    default:  // closed, and a control block being deleted
      return SocketState::close;
  }
}

// One table, asked for again while it grows between the call that sizes it and the one that
// fills it. False when the system would not give it.
template <typename Get>
bool table(std::vector<std::uint64_t>& buffer, Get get) {
  DWORD size = 16 * 1024;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    buffer.assign(size / sizeof(std::uint64_t) + 1, 0);  // 8-byte aligned rows
    size = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
    result = get(buffer.data(), &size);
  }
  return result == NO_ERROR;
}

template <typename Table, typename Each>
void each_row(const std::vector<std::uint64_t>& buffer, Each each) {
  const auto* rows = reinterpret_cast<const Table*>(buffer.data());
  for (DWORD i = 0; i < rows->dwNumEntries; ++i) each(rows->table[i]);
}

}  // namespace

Holding<Connection> read_connections(std::uint32_t pid) {
  Holding<Connection> out;
  std::vector<std::uint64_t> buffer;
  const auto tcp = [&](ULONG family) {
    return table(buffer, [&](void* data, DWORD* size) {
      return GetExtendedTcpTable(data, size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
    });
  };
  const auto udp = [&](ULONG family) {
    return table(buffer, [&](void* data, DWORD* size) {
      return GetExtendedUdpTable(data, size, FALSE, family, UDP_TABLE_OWNER_PID, 0);
    });
  };
  if (tcp(AF_INET)) {
    each_row<MIB_TCPTABLE_OWNER_PID>(buffer, [&](const MIB_TCPROW_OWNER_PID& r) {
      if (r.dwOwningPid != pid) return;
      out.entries.push_back({Protocol::tcp, v4_text(r.dwLocalAddr), port_of(r.dwLocalPort),
                             v4_text(r.dwRemoteAddr), port_of(r.dwRemotePort), state_of(r.dwState),
                             std::nullopt});
    });
  }
  if (tcp(AF_INET6)) {
    each_row<MIB_TCP6TABLE_OWNER_PID>(buffer, [&](const MIB_TCP6ROW_OWNER_PID& r) {
      if (r.dwOwningPid != pid) return;
      out.entries.push_back({Protocol::tcp6, v6_text(r.ucLocalAddr), port_of(r.dwLocalPort),
                             v6_text(r.ucRemoteAddr), port_of(r.dwRemotePort), state_of(r.dwState),
                             std::nullopt});
    });
  }
  // These tables give no peer: each socket reads as bound, the peer as none.
  if (udp(AF_INET)) {
    each_row<MIB_UDPTABLE_OWNER_PID>(buffer, [&](const MIB_UDPROW_OWNER_PID& r) {
      if (r.dwOwningPid != pid) return;
      out.entries.push_back({Protocol::udp, v4_text(r.dwLocalAddr), port_of(r.dwLocalPort),
                             "0.0.0.0", 0, SocketState::unconnected, std::nullopt});
    });
  }
  if (udp(AF_INET6)) {
    each_row<MIB_UDP6TABLE_OWNER_PID>(buffer, [&](const MIB_UDP6ROW_OWNER_PID& r) {
      if (r.dwOwningPid != pid) return;
      out.entries.push_back({Protocol::udp6, v6_text(r.ucLocalAddr), port_of(r.dwLocalPort),
                             "::", 0, SocketState::unconnected, std::nullopt});
    });
  }
  return out;
}

}  // namespace halvix::process_end::windows_holdings
