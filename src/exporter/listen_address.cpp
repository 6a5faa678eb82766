/*
 * Turns the text of a listening address into a socket address ready for binding, and a socket
 * address back into text. Parsing first splits the text into host and port, then checks the port,
 * and last lets inet_pton judge the host, so a text with several faults reports the first one met
 * in that order. On failure the result is empty and why holds a phrase that reads on from the
 * address.
 */
#include "exporter/listen_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace halvix::exporter {

namespace {

bool parse_port(std::string_view text, std::uint16_t& port, std::string& why) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Trailing characters are tested before the range, so "70000x" has no port number while "70000"
  // is above 65535.
  if (text.empty() || ec == std::errc::invalid_argument || ptr != end) {
    why = "has no port number";
    return false;
  }
  if (ec == std::errc::result_out_of_range || value > 65535) {
    why = "has a port above 65535";
    return false;
  }
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

std::optional<ListenAddress> parse_listen_address(std::string_view text, std::string& why) {
  // This default stands only when the text has no colon: ":9100" sets an empty host, which
  // inet_pton refuses.
  std::string host = "127.0.0.1";
  std::string_view port_text = text;
  bool ipv6 = false;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      why = "is not [IPV6-ADDRESS]:PORT";
      return std::nullopt;
    }
    // For "[::1]:9100" close is 4, so the host is the 3 characters from 1 and the port starts at
    // 6.
    host = std::string(text.substr(1, close - 1));
    port_text = text.substr(close + 2);
    ipv6 = true;
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = std::string(text.substr(0, colon));
    port_text = text.substr(colon + 1);
    // The split is at the last colon, so "::1:9100" leaves "::1" here.
    if (host.find(':') != std::string::npos) {
      why = "holds an IPv6 address without brackets (write [ADDRESS]:PORT)";
      return std::nullopt;
    }
  }

  std::uint16_t port = 0;
  if (!parse_port(port_text, port, why)) return std::nullopt;

  ListenAddress address;
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address.storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    if (::inet_pton(AF_INET6, host.c_str(), &a->sin6_addr) != 1) {
      why = "has no numeric IPv6 address in its brackets";
      return std::nullopt;
    }
    address.length = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address.storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    // inet_pton takes only the four-part dotted form: "1", "0x7f.1" and the like are refused.
    if (::inet_pton(AF_INET, host.c_str(), &a->sin_addr) != 1) {
      why = "has no numeric IPv4 address before its port";
      return std::nullopt;
    }
    address.length = sizeof(sockaddr_in);
  }
  return address;
}

// Any family but AF_INET6 is read as IPv4, so the caller must pass one of the two.
std::string format_address(const sockaddr* address) {
  char host[INET6_ADDRSTRLEN] = "";
  if (address->sa_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(address);
    ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(a->sin6_port));
  }
  const auto* a = reinterpret_cast<const sockaddr_in*>(address);
  ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(a->sin_port));
}

}  // namespace halvix::exporter
