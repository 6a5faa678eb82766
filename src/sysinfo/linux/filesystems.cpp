#include "sysinfo/linux/filesystems.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "sysinfo/counter_totals.hpp"

namespace halvix::sysinfo::linux_filesystems {
namespace {

// Types with no storage of their own that /proc/filesystems does not mark nodev, or does not
// list at all: the kernel's internal mounts (nsfs at /run/netns/NAME, a namespace's handle, is
// mounted but never registered), and those some kernels build without FS_REQUIRES_DEV.
// Read-only compressed images are here too: a squashfs or erofs is full and read-only by
// construction, so each snap's loop mount (one per snap and revision) would only add a line that
// reads 100 % and set off the read-only alert; their loop devices' traffic still shows as disks.
constexpr std::array<std::string_view, 22> kNoStorage = {
    "nsfs",   "proc",      "sysfs",   "tmpfs",       "devtmpfs", "devpts",   "cgroup",   "cgroup2",
    "bpf",    "tracefs",   "debugfs", "securityfs",  "pstore",   "efivarfs", "configfs", "fusectl",
    "mqueue", "hugetlbfs", "autofs",  "binfmt_misc", "squashfs", "erofs"};

}  // namespace

bool is_storage(const proc::MountLine& mount, const std::vector<proc::FilesystemType>& types) {
  // A FUSE filesystem is listed by its base: fuseblk needs a device, fuse.sshfs does not.
  const std::string_view type = std::string_view(mount.fstype).substr(0, mount.fstype.find('.'));
  if (std::find(kNoStorage.begin(), kNoStorage.end(), type) != kNoStorage.end()) return false;
  const auto listed = std::find_if(types.begin(), types.end(),
                                   [&](const proc::FilesystemType& t) { return t.name == type; });
  // A type the kernel does not list is one of its internal mounts unless a block device (any
  // major but 0, the anonymous devices') holds it.
  if (listed == types.end()) return !mount.device_number.starts_with("0:");
  // A listed type that needs a device is kept whatever its device number: btrfs gives each
  // subvolume an anonymous 0:N. Nodev ones are left out, network filesystems among them: a
  // server that stops answering would stall statvfs, and the refresh with it.
  return !listed->nodev;
}

void read_filesystems(proc::SourceFiles& files, std::vector<proc::MountLine>& mounts,
                      const Statvfs& space, std::vector<FilesystemFigures>& out) {
  out.clear();
  const auto listed = files.read("/proc/filesystems");
  if (!listed) return;
  const std::vector<proc::FilesystemType> types = proc::filesystem_types(*listed);
  const auto mountinfo = files.read("/proc/self/mountinfo");
  if (!mountinfo) return;
  proc::parse_mountinfo(*mountinfo, mounts);
  // A filesystem mounted at several places (bind mounts) is listed once, at its first.
  std::unordered_set<std::string_view> devices;
  for (const proc::MountLine& mount : mounts) {
    if (!is_storage(mount, types)) continue;
    if (!devices.insert(mount.device_number).second) continue;
    struct statvfs vfs {};
    if (space(mount.mountpoint.c_str(), &vfs) != 0) continue;
    const std::uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    FilesystemFigures& f = out.emplace_back();
    f.device = mount.source;
    f.fstype = mount.fstype;
    f.mountpoint = mount.mountpoint;
    f.size_bytes = saturating_mul(vfs.f_blocks, unit);
    f.free_bytes = saturating_mul(vfs.f_bfree, unit);
    f.avail_bytes = saturating_mul(vfs.f_bavail, unit);
    f.read_only = mount.read_only;
    // A count of 0 is a filesystem with no table of inodes (btrfs, FAT): it has no such figure.
    if (vfs.f_files != 0) {
      f.files = vfs.f_files;
      f.files_free = vfs.f_ffree;
    }
  }
}

}  // namespace halvix::sysinfo::linux_filesystems
