// The link of each network interface the metrics endpoint lists: whether it is up, its carrier,
// speed and MTU, and how often the carrier came and went; from /sys/class/net/<name>/, the
// files held open between readings.
#pragma once

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "sysinfo/linux/sysfs_values.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo::linux_links {

class LinkReader {
 public:
  // Reads below `sys_fd`, a /sys root the caller keeps open.
  explicit LinkReader(int sys_fd) : sys_fd_(sys_fd) {}

  // Replaces `out` with the link of each of `interfaces`, in their order; an interface whose
  // state cannot be read (it has just gone) is left out.
  void read(const std::vector<NetDeviceCounters>& interfaces, std::vector<LinkState>& out);

 private:
  enum File : std::size_t { operstate, carrier, speed, mtu, carrier_changes, file_count };
  struct Files {
    explicit Files(const std::string& name);
    std::array<sysfs::HeldValue, file_count> values;
    bool seen = false;  // listed by this reading
  };

  int sys_fd_;
  std::unordered_map<std::string, Files> held_;
};

}  // namespace halvix::sysinfo::linux_links
