// The usual text of an IP address: "127.0.0.1", "::1", "::ffff:127.0.0.1". Written here rather
// than by each system's formatter, so that a connection reads the same on Linux and Windows (the
// forms are those of the C library's inet_ntop, which the tests compare it with).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace halvix::process_end {

// An address in network byte order.
std::string address_text(const std::array<std::uint8_t, 4>& v4);
std::string address_text(const std::array<std::uint8_t, 16>& v6);

}  // namespace halvix::process_end
