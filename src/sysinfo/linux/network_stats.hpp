// The network stack's own counters for the metrics endpoint: sockets in use (sockstat), the TCP
// counters alerts watch (snmp, netstat) and connection tracking's table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sysinfo/linux/proc_file.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo::linux_network_stats {

// The number after `key` on the line that starts with `label` ("TCP:" ... "inuse 9"): the form of
// /proc/net/sockstat.
std::optional<std::uint64_t> labelled_value(std::string_view text, std::string_view label,
                                            std::string_view key);
// The value under `key` in the table of `label`: a line of names then a line of numbers, both
// starting with it ("Tcp: ... RetransSegs ..." / "Tcp: ... 1234 ..."): the form of
// /proc/net/snmp and /proc/net/netstat. None for a negative or missing value.
std::optional<std::uint64_t> table_value(std::string_view text, std::string_view label,
                                         std::string_view key);

void parse_sockstat(std::string_view sockstat, std::uint64_t page_bytes, SocketCounts& out);
void parse_sockstat6(std::string_view sockstat6, SocketCounts& out);

// Each replaces its part of `out`. A file the kernel leaves out (sockstat6 without IPv6,
// conntrack without its module) is no failed read: its figures stay empty.
void read_sockets(proc::SourceFiles& files, SinceBoot& out);
void read_tcp(proc::SourceFiles& files, SinceBoot& out);
void read_conntrack(proc::SourceFiles& files, SinceBoot& out);

}  // namespace halvix::sysinfo::linux_network_stats
