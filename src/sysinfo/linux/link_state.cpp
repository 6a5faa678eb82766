#include "sysinfo/linux/link_state.hpp"

#include <optional>

#include "sysinfo/counter_totals.hpp"

namespace halvix::sysinfo::linux_links {

namespace {

std::optional<std::uint64_t> positive(std::optional<std::int64_t> value) {
  if (!value || *value <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

}  // namespace

LinkReader::Files::Files(const std::string& name)
    : values{sysfs::HeldValue("class/net/" + name + "/operstate"),
             sysfs::HeldValue("class/net/" + name + "/carrier"),
             sysfs::HeldValue("class/net/" + name + "/speed"),
             sysfs::HeldValue("class/net/" + name + "/mtu"),
             sysfs::HeldValue("class/net/" + name + "/carrier_changes")} {}

void LinkReader::read(const std::vector<NetDeviceCounters>& interfaces,
                      std::vector<LinkState>& out) {
  std::size_t listed = 0;  // entries are rewritten in place, their text keeping its room
  for (auto& [name, files] : held_) files.seen = false;
  for (const NetDeviceCounters& interface : interfaces) {
    Files& files = held_.try_emplace(interface.device, interface.device).first->second;
    files.seen = true;
    const auto state = files.values[operstate].text(sys_fd_);
    if (!state) continue;
    if (listed == out.size()) out.emplace_back();
    LinkState& link = out[listed++];
    link.device.assign(interface.device);
    link.up = *state == "up";
    link.carrier.reset();
    link.speed_bytes.reset();
    link.carrier_changes.reset();
    // The carrier reads an error (EINVAL) while the interface is down: nothing to tell then.
    if (const auto c = files.values[carrier].integer(sys_fd_)) link.carrier = *c != 0;
    // Mb/s; -1 or an error where the link does not know (down, virtual).
    if (const auto mbits = positive(files.values[speed].integer(sys_fd_)))
      link.speed_bytes = saturating_mul(*mbits, 1'000'000 / 8);
    link.mtu_bytes = positive(files.values[mtu].integer(sys_fd_));
    const auto changes = files.values[carrier_changes].integer(sys_fd_);
    if (changes && *changes >= 0) link.carrier_changes = static_cast<std::uint64_t>(*changes);
  }
  out.resize(listed);
  // An interface that has gone gives its files back.
  std::erase_if(held_, [](const auto& entry) { return !entry.second.seen; });
}

}  // namespace halvix::sysinfo::linux_links
