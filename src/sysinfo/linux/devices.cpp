/*
 * Turns the text of the kernel's interface and disk listings into per-device readings and machine
 * totals. Both readers take the same path: take_listing parses the rows and classifies names it
 * has not met, each row that is followed goes through a CounterTotals for its growth, and
 * end_listing closes the round before the totals are copied out. The readers share the row, name,
 * path and file buffers, so one listing must be finished before the next begins. What a device is
 * stays cached between readings, along with the details last read for it.
 */
#include "sysinfo/linux/devices.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <utility>

#include "sysinfo/linux/device_classes.hpp"
#include "sysinfo/linux/proc_file.hpp"
#include "text/utf8.hpp"

namespace halvix::sysinfo::linux_devices {

void system_addresses(std::vector<InterfaceAddress>& out) {
  std::size_t count = 0;
  ifaddrs* list = nullptr;
  // A failed call leaves nothing to walk or free, and the resize at the end then empties `out`.
  if (::getifaddrs(&list) != 0) list = nullptr;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // An interface without an address is listed with a null ifa_addr.
    if (a->ifa_addr == nullptr || a->ifa_name == nullptr) continue;
    const int family = a->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    const void* where =
        family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr)
            : &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr;
    char text[INET6_ADDRSTRLEN];
    if (::inet_ntop(family, where, text, sizeof text) == nullptr) continue;
    // Grows only past the entries kept from the last call, so their strings are reused.
    if (count == out.size()) out.emplace_back();
    InterfaceAddress& entry = out[count++];
    entry.interface.assign(a->ifa_name);
    entry.ipv6 = family == AF_INET6;
    entry.text.assign(text);
  }
  if (list != nullptr) ::freeifaddrs(list);
  out.resize(count);
}

// Interfaces and disks have separate tables under the same memory limits, so equal names cannot
// mix.
DeviceTable::DeviceTable(int sys_fd, CounterMemory memory, Addresses addresses)
    : sys_fd_(sys_fd), addresses_(std::move(addresses)), interfaces_(memory), disks_(memory) {}

// Joins the parts to a path below sys_fd_: "class/net/", "eth0", "/speed" reads
// class/net/eth0/speed. The value comes from buffer_, which the next call overwrites, so use or
// copy it first.
std::optional<std::string_view> DeviceTable::device_value(
    std::initializer_list<std::string_view> parts) {
  path_.clear();
  for (const std::string_view part : parts) path_.append(part);
  if (!proc::read_whole(sys_fd_, path_.c_str(), buffer_)) return std::nullopt;
  return proc::sysfs_value(buffer_);
}

DeviceTable::InterfaceState DeviceTable::classify_interface(const std::string& interface) {
  const proc::InterfaceClass found = proc::classify_interface(sys_fd_, interface, buffer_);
  InterfaceState state;
  // Escaped for showing only; the raw name remains the key of the tables and the part of the sysfs
  // path.
  state.name = text::escape_utf8(interface);
  state.carrier = found.carrier;
  state.kind = found.kind;
  return state;
}

DeviceTable::DiskState DeviceTable::classify_disk(const std::string& device) {
  DiskState state;
  state.label = text::escape_utf8(device);
  // The kernel's name stands unless device-mapper gives a non-empty one; `label` keeps the
  // kernel's name for the since-boot figures.
  state.name = state.label;
  state.carrier = proc::disk_carrier(sys_fd_, device);
  if (state.carrier == Carrier::part || state.carrier == Carrier::local) return state;
  state.folder = proc::block_folder(device);
  if (const auto mapped = device_value({state.folder, "/dm/name"}); mapped && !mapped->empty())
    state.name = text::escape_utf8(*mapped);
  if (const auto model = device_value({state.folder, "/device/model"})) state.model.assign(*model);
  return state;
}

template <class State, class Classify>
bool DeviceTable::take_listing(std::optional<std::string_view> text, ParseListing parse,
                               std::unordered_map<std::string, State>& kinds, Classify classify) {
  // Cleared before the check for missing text, so that a failed read leaves the callers' loops no
  // rows. After a good one, names_[i] and rows_[i] are the same device, which those loops rely on.
  rows_.clear();
  names_.clear();
  // An unread listing keeps what its devices are: they are most likely still there.
  if (!text) return false;
  parse(*text, rows_);
  return proc::classify_listing(kinds, rows_, names_, listed_, classify);
}

void DeviceTable::read_interfaces(std::optional<std::string_view> net_dev, bool details,
                                  Readings& readings, SinceBoot* boot) {
  namespace f = proc::net_field;
  std::vector<NetworkInterface>& out = readings.interfaces;
  std::size_t count = 0;  // entries are rewritten in place, their text keeping its room
  // Emptied even when the listing could not be read, so no figures of an earlier reading remain.
  if (boot != nullptr) boot->network.clear();
  const bool has_physical =
      take_listing(net_dev, proc::parse_net_dev, interface_kinds_,
                   [this](const std::string& n) { return classify_interface(n); });
  // Only the details read them; the source writes over the entries it kept.
  if (details && addresses_) addresses_(addresses_now_);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const std::string& name = names_[i];
    // Finds an entry and never makes one: take_listing has just classified each listed name.
    InterfaceState& state = interface_kinds_[name];
    if (state.carrier == Carrier::local) continue;
    const auto& v = rows_[i].fields;
    const bool counted = counts_once(state.carrier, has_physical);
    // Done before the checks that may hide the interface, so a hidden one is still followed. If
    // received bytes go from 1000 to 1500, step[0] is 500; in the baseline listing it is 0.
    const auto step = interfaces_.add(name, {v[f::kRxBytes], v[f::kTxBytes]}, counted);
    // Takes the raw lifetime counters, not the step, and only of devices that count towards the
    // totals.
    if (boot != nullptr && counted) {
      boot->network.push_back({state.name, v[f::kRxBytes], v[f::kRxPackets], v[f::kRxErrors],
                               v[f::kRxDrops], v[f::kTxBytes], v[f::kTxPackets], v[f::kTxErrors],
                               v[f::kTxDrops]});
    }
    // Must come before the check below, since it sets state.up. Without details, the state,
    // addresses and speed of the last detailed reading stand.
    if (details) read_interface_details(name, state);
    if (!listed_interface(state.up, v[f::kRxBytes], v[f::kTxBytes])) continue;
    if (count == out.size()) out.emplace_back();
    NetworkInterface& entry = out[count++];
    entry.name.assign(state.name);
    entry.kind = state.kind;
    entry.received_bytes = step[0];
    entry.sent_bytes = step[1];
    entry.ipv4.assign(state.ipv4);
    entry.ipv6.assign(state.ipv6);
    entry.link_speed = state.speed;
  }
  out.resize(count);
  // Only after the last add, because it ages the devices this listing lacked. It runs for an
  // unread listing too, which thus counts as one where every device was missing; the totals stay
  // as they were.
  interfaces_.end_listing();
  readings.io.net_rx = interfaces_.totals()[0];
  readings.io.net_tx = interfaces_.totals()[1];
}

void DeviceTable::read_interface_details(const std::string& name, InterfaceState& state) {
  // Any other state, "unknown" included, is not up, and the interface is then listed only if it
  // has carried bytes.
  state.up = device_value({"class/net/", name, "/operstate"}).value_or("") == "up";
  // Mb/s; a link that is down or does not know reads as an error or -1.
  const auto speed = device_value({"class/net/", name, "/speed"});
  const auto mbits = speed ? proc::leading_number(*speed) : std::nullopt;
  // From Mb/s to bits per second: 1000 becomes 1,000,000,000. Zero gives no speed.
  state.speed =
      mbits && *mbits > 0 ? std::optional(saturating_mul(*mbits, 1'000'000)) : std::nullopt;
  state.ipv4.clear();
  state.ipv6.clear();
  for (const InterfaceAddress& a : addresses_now_) {
    if (a.interface != name) continue;
    std::string& slot = a.ipv6 ? state.ipv6 : state.ipv4;
    // The first address of each family wins; later ones are ignored.
    if (slot.empty()) slot.assign(a.text);
  }
}

void DeviceTable::read_disks(std::optional<std::string_view> diskstats, bool details,
                             Readings& readings, SinceBoot* boot) {
  namespace f = proc::disk_field;
  using proc::kSectorBytes;
  std::vector<Disk>& out = readings.disks;
  std::size_t count = 0;  // entries are rewritten in place, their text keeping its room
  if (boot != nullptr) boot->disks.clear();
  const bool has_physical = take_listing(diskstats, proc::parse_diskstats, disk_kinds_,
                                         [this](const std::string& n) { return classify_disk(n); });
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const std::string& name = names_[i];
    DiskState& state = disk_kinds_[name];
    // A partition's traffic is already in its whole disk's counters, so it is neither followed nor
    // listed.
    if (state.carrier == Carrier::part) continue;
    const auto& v = rows_[i].fields;
    // Sectors to bytes, held at the maximum instead of wrapping: 8 sectors are 4096 bytes.
    const std::uint64_t read = saturating_mul(v[f::kSectorsRead], kSectorBytes);
    const std::uint64_t written = saturating_mul(v[f::kSectorsWritten], kSectorBytes);
    const bool counted = counts_once(state.carrier, has_physical);
    // Busy time goes through the same arithmetic to get its growth; only the first two totals are
    // read below.
    const auto step = disks_.add(name, {read, written, v[f::kBusyMs]}, counted);
    if (boot != nullptr && counted)
      boot->disks.push_back({state.label, read, written, v[f::kReads], v[f::kWrites], v[f::kBusyMs],
                             v[f::kReadMs], v[f::kWriteMs], v[f::kWeightedMs]});
    // A loop or ram device is listed while it has I/O: most of them sit unused.
    if (state.carrier == Carrier::local && step[0] == 0 && step[1] == 0) continue;
    // The size is in 512-byte sectors too: 2,000,000 give 1,024,000,000 bytes. Without details the
    // last capacity stands; a failed read clears it.
    if (details) {
      const auto size = device_value({state.folder, "/size"});
      const auto sectors = size ? proc::leading_number(*size) : std::nullopt;
      state.capacity =
          sectors ? std::optional(saturating_mul(*sectors, kSectorBytes)) : std::nullopt;
    }
    if (count == out.size()) out.emplace_back();
    Disk& entry = out[count++];
    entry.name.assign(state.name);
    entry.model.assign(state.model);
    entry.read_bytes = step[0];
    entry.written_bytes = step[1];
    entry.busy_ms = step[2];
    entry.capacity = state.capacity;
  }
  // Drops entries left from a longer earlier reading.
  out.resize(count);
  disks_.end_listing();
  readings.io.disk_read = disks_.totals()[0];
  readings.io.disk_write = disks_.totals()[1];
}

}  // namespace halvix::sysinfo::linux_devices
