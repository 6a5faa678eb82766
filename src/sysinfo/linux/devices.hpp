// The network interfaces and disks on Linux: their traffic since the previous reading and the
// machine's totals (each byte once), from /proc/net/dev and /proc/diskstats, with what /sys tells
// of each; and, for the metrics endpoint, their counters since boot as the kernel keeps them.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sysinfo/counter_totals.hpp"
#include "sysinfo/device_rules.hpp"
#include "sysinfo/linux/proc_text.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo::linux_devices {

// One address of an interface, as text.
struct InterfaceAddress {
  std::string interface;
  bool ipv6 = false;
  std::string text;
};
// The machine's interface addresses, from getifaddrs(), in its order, written over `out`'s
// entries (they keep their room from one reading to the next).
void system_addresses(std::vector<InterfaceAddress>& out);
using Addresses = std::function<void(std::vector<InterfaceAddress>&)>;

class DeviceTable {
 public:
  // Reads the devices' details below `sys_fd`, which stays the caller's; `memory` bounds the
  // counters kept of vanished devices.
  DeviceTable(int sys_fd, CounterMemory memory, Addresses addresses);

  // Each takes its listing's text (none when it could not be read: nothing is listed) and
  // fills the readings' entries (rewritten in place) and totals; `boot`, when given, gets the
  // counted devices' counters since boot.
  void read_interfaces(std::optional<std::string_view> net_dev, bool details, Readings& out,
                       SinceBoot* boot);
  void read_disks(std::optional<std::string_view> diskstats, bool details, Readings& out,
                  SinceBoot* boot);

  // Entries held in every per-device table (counters and classifications together).
  std::size_t entries() const {
    return interfaces_.remembered() + disks_.remembered() + interface_kinds_.size() +
           disk_kinds_.size();
  }

 private:
  // What a listed device is, decided when it appears and kept while it stays listed, with the
  // details that are read only when asked for.
  // A device's names as it is shown (record) and labelled (endpoint), kept as text that holds
  // every byte of the kernel's name (text::escape_utf8): names are bytes, and two that differ
  // must stay two devices.
  struct InterfaceState {
    std::string name;  // as shown and labelled
    Carrier carrier = Carrier::stacked;
    NetworkKind kind = NetworkKind::virtual_;
    bool up = false;
    std::optional<std::uint64_t> speed;
    std::string ipv4;
    std::string ipv6;
  };
  struct DiskState {
    Carrier carrier = Carrier::part;
    std::string name;   // as shown: its mapper name when it has one
    std::string label;  // as labelled: the kernel's name
    std::string model;
    std::string folder;  // below /sys, "block/<name>", for the details read again
    std::optional<std::uint64_t> capacity;
  };
  using ParseListing = void (*)(std::string_view, std::vector<proc::DeviceRow>&);
  // Parses a listing into rows_ and names_ and classifies the devices new to `kinds` (see
  // classify_listing); whether it holds a physical device.
  template <class State, class Classify>
  bool take_listing(std::optional<std::string_view> text, ParseListing parse,
                    std::unordered_map<std::string, State>& kinds, Classify classify);
  InterfaceState classify_interface(const std::string& interface);
  DiskState classify_disk(const std::string& device);
  void read_interface_details(const std::string& name, InterfaceState& state);
  // The value of the file below /sys whose path is `parts` joined ("class/net/", "eth0",
  // "/speed"); the path is made in a buffer kept for it.
  std::optional<std::string_view> device_value(std::initializer_list<std::string_view> parts);

  int sys_fd_;
  Addresses addresses_;
  std::string buffer_;                           // the files of /sys, read one at a time
  std::string path_;                             // and their paths
  std::vector<InterfaceAddress> addresses_now_;  // this reading's, kept for their room
  // Received and sent bytes of every interface but loopback; the totals count by counts_once().
  CounterTotals<std::string> interfaces_;
  // Bytes read and written, and milliseconds busy, of every whole disk; the totals likewise.
  CounterTotals<std::string, 3> disks_;
  std::unordered_map<std::string, InterfaceState> interface_kinds_;
  std::unordered_map<std::string, DiskState> disk_kinds_;
  std::vector<proc::DeviceRow> rows_;     // one listing's devices, kept for its capacity
  std::vector<std::string> names_;        // their names, likewise
  std::vector<std::string_view> listed_;  // the names again, sorted to tell who left
};

}  // namespace halvix::sysinfo::linux_devices
