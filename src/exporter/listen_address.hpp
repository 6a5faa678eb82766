// The address that --listen names: [HOST:]PORT, where HOST is an IPv4 address or an IPv6 address
// in brackets, and a bare port means 127.0.0.1. Only numeric addresses: binding to whatever a
// name resolves to would make the exposed address depend on the resolver.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvix::exporter {

struct ListenAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  int family() const { return storage.ss_family; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// The address, or nothing with the reason in why. Port 0 asks the system for a free port.
std::optional<ListenAddress> parse_listen_address(std::string_view text, std::string& why);

// "127.0.0.1:9100", "[::1]:9100".
std::string format_address(const sockaddr* address);

}  // namespace halvix::exporter
