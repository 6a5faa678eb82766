// /proc/PID/net/{tcp,tcp6,udp,udp6}: the socket tables whose lines name a process's connections.
// The address text is also held against the C library's own.
#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <string>

#include "check.hpp"
#include "process_end/address_text.hpp"
#include "process_end/linux/holdings_text.hpp"
#include "sysinfo/linux/proc_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace halvix::process_end;
  std::string_view text = halvix::fuzz::as_text(data, size);
  if (size >= 16) {
    std::array<std::uint8_t, 16> v6{};
    std::memcpy(v6.data(), data, 16);
    char expected[INET6_ADDRSTRLEN];
    FUZZ_CHECK(::inet_ntop(AF_INET6, v6.data(), expected, sizeof expected) != nullptr);
    FUZZ_CHECK(address_text(v6) == expected);
  }
  constexpr Protocol kProtocols[] = {Protocol::tcp, Protocol::tcp6, Protocol::udp, Protocol::udp6};
  while (!text.empty()) {
    const std::string_view line = halvix::sysinfo::proc::next_line(text);
    for (const Protocol protocol : kProtocols) {
      const auto parsed = linux_text::parse_socket_line(line, protocol);
      if (!parsed) continue;
      // The address reads back as a valid one of its family; UDP has only its two states.
      const Connection& c = parsed->connection;
      const bool v6 = protocol == Protocol::tcp6 || protocol == Protocol::udp6;
      unsigned char back[16];
      for (const std::string* address : {&c.local_address, &c.remote_address})
        FUZZ_CHECK(::inet_pton(v6 ? AF_INET6 : AF_INET, address->c_str(), back) == 1);
      if (protocol == Protocol::udp || protocol == Protocol::udp6)
        FUZZ_CHECK(c.state == SocketState::connected || c.state == SocketState::unconnected);
      FUZZ_CHECK(!c.fd);
    }
  }
  return 0;
}
