// A process's TCP and UDP sockets, from the system's tables of them with each one's owner.
#pragma once

#include <cstdint>

#include "process_end/holdings.hpp"

namespace halvix::process_end::windows_holdings {

Holding<Connection> read_connections(std::uint32_t pid);

}  // namespace halvix::process_end::windows_holdings
