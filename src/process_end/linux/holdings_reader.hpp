// Reads what a process holds from its folder of /proc (or a folder laid out as one: the tests
// give these a folder of their own), through the descriptor `dir`. Nothing here decides whose
// process may be read, the order or the bound on a list: checks of the core's (holdings.cpp).
#pragma once

#include <cstddef>

#include "process_end/holdings.hpp"

namespace halvix::process_end::linux_holdings {

// fd/ and fdinfo/: each descriptor up to the first `limit` in number order; `total` counts all.
Holding<OpenFile> read_files(int dir, std::size_t limit);
// The sockets of fd/ found in net/tcp, tcp6, udp and udp6: the tables of the process's own
// network namespace.
Holding<Connection> read_connections(int dir);
// smaps, summed per path.
Holding<MemoryMap> read_memory_maps(int dir);

}  // namespace halvix::process_end::linux_holdings
