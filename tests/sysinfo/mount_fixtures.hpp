// A desktop's mounts as the kernel lists them, taken from a machine with network namespaces,
// snaps, a container, bind mounts, btrfs subvolumes, a read-only stick, a FUSE disk and a network
// share; and statvfs as a table of mount points: for the mount reading's tests and the fixture
// window.
#pragma once

#include <sys/statvfs.h>

#include <map>
#include <string>

#include "sysinfo/linux/filesystems.hpp"

namespace halvix::testing {

// The kernel's own list: nsfs is not in it, squashfs and btrfs need a device.
inline constexpr const char* kFilesystems =
    "nodev\tsysfs\nnodev\ttmpfs\nnodev\tbdev\nnodev\tproc\nnodev\tcgroup\nnodev\tcgroup2\n"
    "nodev\tdevtmpfs\nnodev\tdebugfs\nnodev\ttracefs\nnodev\tsecurityfs\nnodev\tsockfs\n"
    "nodev\tbpf\nnodev\tpipefs\nnodev\thugetlbfs\nnodev\tdevpts\n\text3\n\text2\n\text4\n"
    "\tsquashfs\n\tvfat\n\tfuseblk\nnodev\tfuse\nnodev\tfusectl\nnodev\tefivarfs\nnodev\tmqueue\n"
    "nodev\tpstore\n\tbtrfs\nnodev\tautofs\nnodev\tbinfmt_misc\nnodev\toverlay\nnodev\tnfs\n"
    "nodev\tnfs4\n";

inline constexpr const char* kMountinfo =
    "22 28 0:20 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
    "23 28 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:13 - proc proc rw\n"
    "24 28 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,size=8123456k,mode=755\n"
    "25 24 0:22 / /dev/pts rw,nosuid,noexec,relatime shared:3 - devpts devpts rw,gid=5\n"
    "26 28 0:23 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,size=1631020k\n"
    "28 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "30 22 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw\n"
    "33 22 0:29 / /sys/fs/bpf rw,nosuid,nodev,noexec,relatime shared:12 - bpf bpf rw,mode=700\n"
    "34 23 0:30 / /proc/sys/fs/binfmt_misc rw,relatime shared:14 - autofs systemd-1 rw,fd=29\n"
    "40 28 259:1 / /boot/efi rw,relatime shared:30 - vfat /dev/nvme0n1p1 rw,fmask=0077\n"
    "41 28 0:35 /@home /home rw,relatime shared:31 - btrfs /dev/sda1 rw,ssd,subvol=/@home\n"
    "50 28 7:0 / /snap/core22/1122 ro,nodev,relatime shared:33 - squashfs /dev/loop0 ro\n"
    "51 28 7:1 / /snap/firefox/3836 ro,nodev,relatime shared:34 - squashfs /dev/loop1 ro\n"
    "60 26 0:4 net:[4026532501] /run/netns/blue rw shared:40 - nsfs nsfs rw\n"
    "61 26 0:4 net:[4026532601] /run/netns/red rw shared:41 - nsfs nsfs rw\n"
    "70 28 0:52 / /var/lib/docker/overlay2/3f2a9c/merged rw,relatime - overlay overlay "
    "rw,lowerdir=/var/lib/docker/overlay2/l/AB:/var/lib/docker/overlay2/l/CD\n"
    "71 26 0:4 net:[4026532700] /run/docker/netns/8e1c5a3b rw shared:51 - nsfs nsfs rw\n"
    "80 28 259:2 /var/lib/data /srv/data rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
    "90 28 8:17 / /media/u/STICK ro,nosuid,nodev,relatime shared:60 - vfat /dev/sdb1 ro,uid=1000\n"
    "91 28 8:33 / /mnt/win rw,relatime shared:61 - fuseblk /dev/sdc1 rw,user_id=0,group_id=0\n"
    "92 28 0:60 / /run/user/1000/doc rw,nosuid,nodev,relatime - fuse.portal portal rw\n"
    "93 28 0:70 / /mnt/share rw,relatime - nfs4 nas:/export rw,vers=4.2\n";

// statvfs as a table by mount point, counting its calls.
struct Spaces {
  std::map<std::string, struct statvfs> table;
  int calls = 0;
  sysinfo::linux_filesystems::Statvfs function() {
    return [this](const char* path, struct statvfs* out) {
      ++calls;
      const auto it = table.find(path);
      if (it == table.end()) return -1;
      *out = it->second;
      return 0;
    };
  }
  void add(const std::string& at, unsigned long frsize, fsblkcnt_t blocks, fsblkcnt_t bfree,
           fsblkcnt_t bavail, fsfilcnt_t files, fsfilcnt_t ffree) {
    struct statvfs v {};
    v.f_bsize = 4096;
    v.f_frsize = frsize;
    v.f_blocks = blocks;
    v.f_bfree = bfree;
    v.f_bavail = bavail;
    v.f_files = files;
    v.f_ffree = ffree;
    table[at] = v;
  }
};

// The desktop's real filesystems with the space they have in the fixture window: a root 60 %
// used, a small EFI partition, a large btrfs home, a read-only stick 95 % full, a FUSE disk.
inline void desktop_spaces(Spaces& spaces) {
  spaces.add("/", 4096, 125'000'000, 50'000'000, 43'750'000, 32'000'000, 30'500'000);
  spaces.add("/boot/efi", 4096, 130'000, 100'000, 100'000, 0, 0);
  spaces.add("/home", 4096, 488'000'000, 300'000'000, 300'000'000, 0, 0);
  spaces.add("/media/u/STICK", 32768, 960'000, 48'000, 48'000, 0, 0);
  spaces.add("/mnt/win", 4096, 244'000'000, 180'000'000, 180'000'000, 0, 0);
}

}  // namespace halvix::testing
