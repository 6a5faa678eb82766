#include "sysinfo/linux/device_classes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "sysinfo/linux/proc_file.hpp"

namespace halvix::sysinfo::proc {

namespace {

std::optional<std::string_view> device_value(int sys_fd, const std::string& path,
                                             std::string& buffer) {
  if (!read_whole(sys_fd, path.c_str(), buffer)) return std::nullopt;
  return sysfs_value(buffer);
}

bool device_has(int sys_fd, const std::string& path) {
  struct stat st;
  return sys_fd >= 0 && ::fstatat(sys_fd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

InterfaceClass classify_interface(int sys_fd, const std::string& interface, std::string& buffer) {
  InterfaceClass state;
  const std::string folder = "class/net/" + interface + "/";
  const auto type_text = interface.find('/') == std::string::npos
                             ? device_value(sys_fd, folder + "type", buffer)
                             : std::nullopt;
  if (!type_text) {
    // No /sys to tell: loopback by its usual name, anything else passes traffic on.
    state.carrier = interface == "lo" ? Carrier::local : Carrier::stacked;
    return state;
  }
  std::string_view t = *type_text;
  const std::uint64_t type = next_number(t);
  if (type == 772) {  // ARPHRD_LOOPBACK
    state.carrier = Carrier::local;
    return state;
  }
  std::string devtype;
  if (read_whole(sys_fd, (folder + "uevent").c_str(), buffer))
    devtype.assign(uevent_value(buffer, "DEVTYPE").value_or(""));
  // Hardware has a device behind it; everything else the system made.
  if (device_has(sys_fd, folder + "device")) {
    state.carrier = Carrier::physical;
    const bool wireless = devtype == "wlan" || device_has(sys_fd, folder + "wireless") ||
                          device_has(sys_fd, folder + "phy80211");
    state.kind = wireless ? NetworkKind::wireless : NetworkKind::wired;
    return state;
  }
  state.carrier = Carrier::stacked;
  // PPP, IP-in-IP, IPv6-in-IPv6, SIT, GRE, GRE over IPv6, and the header-less kind of tun
  // devices and WireGuard; a tap device frames Ethernet and is virtual.
  constexpr std::uint64_t kTunnelTypes[] = {512, 768, 769, 776, 778, 823, 65534};
  const bool tunnel_type =
      std::find(std::begin(kTunnelTypes), std::end(kTunnelTypes), type) != std::end(kTunnelTypes);
  state.kind = tunnel_type || devtype == "wireguard" ? NetworkKind::tunnel : NetworkKind::virtual_;
  return state;
}

std::string block_folder(const std::string& device) {
  std::string folder = "block/" + device;
  std::replace(folder.begin() + 6, folder.end(), '/', '!');
  return folder;
}

Carrier disk_carrier(int sys_fd, const std::string& device) {
  // Whole disks are the entries of /sys/block; partitions are not.
  const std::string folder = block_folder(device);
  if (!device_has(sys_fd, folder)) return Carrier::part;
  // Loop devices are files, ram and zram are memory: none of their traffic touches a disk.
  for (std::string_view prefix : {"loop", "ram", "zram"})
    if (device.compare(0, prefix.size(), prefix) == 0) return Carrier::local;
  // Device-mapper and software RAID devices live under devices/virtual: they pass on the
  // traffic of the disks below them.
  char target[4096];
  const ssize_t n = ::readlinkat(sys_fd, folder.c_str(), target, sizeof target);
  const bool virtual_device =
      n > 0 && std::string_view(target, static_cast<std::size_t>(n)).find("/virtual/") !=
                   std::string_view::npos;
  return virtual_device ? Carrier::stacked : Carrier::physical;
}

}  // namespace halvix::sysinfo::proc
