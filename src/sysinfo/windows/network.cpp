#include "win32.hpp"
// ws2ipdef before iphlpapi.
// clang-format off
#include <ws2ipdef.h>
#include <iphlpapi.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "network.hpp"
#include "report.hpp"
#include "sysinfo/device_rules.hpp"
#include "text/utf16.hpp"

// ntdll's address formatters; mingw's mstcpip.h declares them without C linkage.
extern "C" {
LPWSTR NTAPI RtlIpv4AddressToStringW(const IN_ADDR* address, LPWSTR text);
LPWSTR NTAPI RtlIpv6AddressToStringW(const IN6_ADDR* address, LPWSTR text);
}

namespace halvix::sysinfo::windows {
namespace {

InterfaceKind kind_of(const MIB_IF_ROW2& row) {
  return {row.Type, static_cast<std::uint32_t>(row.TunnelType),
          row.InterfaceAndOperStatusFlags.HardwareInterface != 0,
          row.InterfaceAndOperStatusFlags.FilterInterface != 0};
}

// The interface's address of `address`'s family, unless the slot has one already. The Rtl
// formatters need no Winsock start-up, which Winsock's own would (and then fail quietly).
void keep_address(const SOCKET_ADDRESS& socket_address, std::string& ipv4, std::string& ipv6) {
  const SOCKADDR* address = socket_address.lpSockaddr;
  if (address == nullptr) return;
  wchar_t text[64] = {};  // both formatters write at most 46 characters
  const auto length = static_cast<std::size_t>(socket_address.iSockaddrLength);
  if (address->sa_family == AF_INET && ipv4.empty() && length >= sizeof(sockaddr_in)) {
    RtlIpv4AddressToStringW(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text);
    ipv4 = text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text)));
  } else if (address->sa_family == AF_INET6 && ipv6.empty() && length >= sizeof(sockaddr_in6)) {
    // The address alone, without its scope ("fe80::1", not "fe80::1%12").
    RtlIpv6AddressToStringW(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text);
    ipv6 = text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text)));
  }
}

}  // namespace

void Network::read_addresses() {
  addresses_.clear();
  ULONG size = 16 * 1024;
  std::vector<std::uint64_t> buffer;  // 8-byte aligned, as the adapters' records want
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size / sizeof(std::uint64_t) + 1);
    result = GetAdaptersAddresses(
        AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    Addresses& out = addresses_[adapter->Luid.Value];
    for (auto* a = adapter->FirstUnicastAddress; a != nullptr; a = a->Next)
      keep_address(a->Address, out.ipv4, out.ipv6);
  }
}

void Network::read(Readings& readings, bool details) {
  MIB_IF_TABLE2* table = nullptr;
  const DWORD result = GetIfTable2(&table);
  if (result != NO_ERROR || table == nullptr) {
    report_once(failed_, "GetIfTable2", result);
    return;
  }
  if (details) read_addresses();
  carriers_.clear();
  for (ULONG i = 0; i < table->NumEntries; ++i)
    carriers_.push_back(interface_carrier(kind_of(table->Table[i])));
  const bool has_physical =
      std::find(carriers_.begin(), carriers_.end(), Carrier::physical) != carriers_.end();
  std::vector<NetworkInterface>& out = readings.interfaces;
  std::size_t count = 0;  // entries are rewritten in place, their text keeping its room
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IF_ROW2& row = table->Table[i];
    // Loopback never leaves the machine, and a filter driver's layer repeats its adapter's
    // counters: no entry of their own. The others are followed each, and count as the device
    // rules say.
    if (carriers_[i] == Carrier::local || carriers_[i] == Carrier::part) continue;
    const auto step = totals_.add(row.InterfaceLuid.Value, {row.InOctets, row.OutOctets},
                                  counts_once(carriers_[i], has_physical));
    if (!listed_interface(row.OperStatus == IfOperStatusUp, row.InOctets, row.OutOctets)) continue;
    if (count == out.size()) out.emplace_back();
    NetworkInterface& entry = out[count++];
    entry.name = text::utf16_to_utf8(std::u16string_view(
        reinterpret_cast<const char16_t*>(row.Alias), wcsnlen(row.Alias, IF_MAX_STRING_SIZE)));
    entry.kind = network_kind(kind_of(row));
    entry.received_bytes = step[0];
    entry.sent_bytes = step[1];
    const auto addresses = addresses_.find(row.InterfaceLuid.Value);
    entry.ipv4 = addresses != addresses_.end() ? addresses->second.ipv4 : std::string();
    entry.ipv6 = addresses != addresses_.end() ? addresses->second.ipv6 : std::string();
    // Bits per second; an interface that does not know gives 0 or all ones.
    const ULONG64 speed = row.ReceiveLinkSpeed;
    entry.link_speed = speed != 0 && speed != ~ULONG64{0} ? std::optional(speed) : std::nullopt;
  }
  out.resize(count);
  FreeMibTable(table);
  totals_.end_listing();
  readings.io.net_rx = totals_.totals()[0];
  readings.io.net_tx = totals_.totals()[1];
}

}  // namespace halvix::sysinfo::windows
