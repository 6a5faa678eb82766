#include "sysinfo/linux/since_boot.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "sysinfo/counter_totals.hpp"

namespace halvix::sysinfo::linux_since_boot {
namespace {

// The pressure files that the kernel has where it was built with pressure stall information.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kPressureFiles = {{
    {"cpu", "/proc/pressure/cpu"},
    {"memory", "/proc/pressure/memory"},
    {"io", "/proc/pressure/io"},
}};

std::string first_line(std::string_view text) { return std::string(proc::next_line(text)); }

}  // namespace

void read_pressure(proc::SourceFiles& files, SinceBoot& out) {
  out.pressure.clear();
  for (const auto& [resource, file] : kPressureFiles) {
    // A kernel without pressure information has no such files: nothing failed then.
    if (!files.exists(file)) continue;
    if (const auto text = files.read(file))
      out.pressure.push_back({resource, proc::parse_pressure(*text)});
  }
}

void read_names(proc::SourceFiles& files, SinceBoot& out) {
  const auto host = files.read("/proc/sys/kernel/hostname");
  out.hostname = host ? first_line(*host) : std::string();
  const auto release = files.read("/proc/sys/kernel/osrelease");
  out.kernel = release ? first_line(*release) : std::string();
}

void read_filesystems(proc::SourceFiles& files, std::vector<proc::MountLine>& mounts,
                      SinceBoot& out) {
  out.filesystems.clear();
  const auto types = files.read("/proc/filesystems");
  if (!types) return;
  const std::vector<std::string> nodev = proc::nodev_filesystems(*types);
  const auto mountinfo = files.read("/proc/self/mountinfo");
  if (!mountinfo) return;
  proc::parse_mountinfo(*mountinfo, mounts);
  // A filesystem mounted at several places (bind mounts) is listed once, at its first.
  std::unordered_set<std::string_view> devices;
  for (const proc::MountLine& mount : mounts) {
    const std::string_view base = std::string_view(mount.fstype).substr(0, mount.fstype.find('.'));
    if (std::find(nodev.begin(), nodev.end(), base) != nodev.end()) continue;
    if (!devices.insert(mount.device_number).second) continue;
    struct statvfs vfs {};
    if (::statvfs(mount.mountpoint.c_str(), &vfs) != 0) continue;
    const std::uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    out.filesystems.push_back(
        {mount.source, mount.fstype, mount.mountpoint, saturating_mul(vfs.f_blocks, unit),
         saturating_mul(vfs.f_bfree, unit), saturating_mul(vfs.f_bavail, unit)});
  }
}

}  // namespace halvix::sysinfo::linux_since_boot
