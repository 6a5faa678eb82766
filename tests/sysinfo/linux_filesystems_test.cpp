// Which mounts are real filesystems, each once, and their space: a mountinfo taken from a
// desktop with network namespaces, snaps, a container, bind mounts, btrfs subvolumes, a
// read-only stick and a network share, measured through an injected statvfs.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_tree.hpp"
#include "sysinfo/linux/filesystems.hpp"
#include "sysinfo/linux/linux_system.hpp"

namespace halvix::sysinfo {
namespace {

using halvix::testing::FixtureTree;

// The kernel's own list: nsfs is not in it, squashfs and btrfs need a device.
constexpr const char* kFilesystems =
    "nodev\tsysfs\nnodev\ttmpfs\nnodev\tbdev\nnodev\tproc\nnodev\tcgroup\nnodev\tcgroup2\n"
    "nodev\tdevtmpfs\nnodev\tdebugfs\nnodev\ttracefs\nnodev\tsecurityfs\nnodev\tsockfs\n"
    "nodev\tbpf\nnodev\tpipefs\nnodev\thugetlbfs\nnodev\tdevpts\n\text3\n\text2\n\text4\n"
    "\tsquashfs\n\tvfat\n\tfuseblk\nnodev\tfuse\nnodev\tfusectl\nnodev\tefivarfs\nnodev\tmqueue\n"
    "nodev\tpstore\n\tbtrfs\nnodev\tautofs\nnodev\tbinfmt_misc\nnodev\toverlay\nnodev\tnfs\n"
    "nodev\tnfs4\n";

constexpr const char* kMountinfo =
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
  linux_filesystems::Statvfs function() {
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

struct Mounts : ::testing::Test {
  FixtureTree tree;
  Spaces spaces;
  void SetUp() override {
    tree.write("proc/filesystems", kFilesystems);
    tree.write("proc/self/mountinfo", kMountinfo);
    for (const char* at : {"/", "/boot/efi", "/home", "/media/u/STICK", "/mnt/win"})
      spaces.add(at, 4096, 1000, 400, 300, 5000, 4000);
    spaces.add("/home", 4096, 2000, 1500, 1500, 0, 0);  // btrfs: no inode table
    spaces.add("/boot/efi", 0, 100, 50, 50, 0, 0);      // no fragment size: the block size counts
  }
  std::vector<FilesystemFigures> read() {
    int proc_fd = proc::open_folder(tree.proc());
    proc::SourceFiles files(proc_fd);
    std::vector<proc::MountLine> scratch;
    std::vector<FilesystemFigures> out;
    linux_filesystems::read_filesystems(files, scratch, spaces.function(), out);
    ::close(proc_fd);
    return out;
  }
};

TEST_F(Mounts, EachRealFilesystemOnce) {
  const std::vector<FilesystemFigures> list = read();
  std::vector<std::string> places;
  for (const auto& f : list) places.push_back(f.mountpoint);
  // Left out: the kernel's own mounts, the namespaces' nsfs, the snaps' images, the container's
  // overlay, the bind mount of the root's folder, FUSE without a device and the network share.
  EXPECT_EQ(places,
            (std::vector<std::string>{"/", "/boot/efi", "/home", "/media/u/STICK", "/mnt/win"}));
  // Only what is listed is measured: a stalled share or a namespace is never asked.
  EXPECT_EQ(spaces.calls, 5);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].device, "/dev/nvme0n1p2");
  EXPECT_EQ(list[0].fstype, "ext4");
  EXPECT_EQ(list[0].size_bytes, 1000u * 4096);
  EXPECT_EQ(list[0].free_bytes, 400u * 4096);
  EXPECT_EQ(list[0].avail_bytes, 300u * 4096);
  EXPECT_EQ(list[0].files, 5000u);
  EXPECT_EQ(list[0].files_free, 4000u);
  EXPECT_FALSE(list[0].read_only);
  EXPECT_EQ(list[1].size_bytes, 100u * 4096);
  EXPECT_EQ(list[2].fstype, "btrfs");  // its subvolume's anonymous device number is no bar
  EXPECT_FALSE(list[2].files);
  EXPECT_FALSE(list[2].files_free);
  EXPECT_TRUE(list[3].read_only);
  EXPECT_EQ(list[4].fstype, "fuseblk");
}

TEST_F(Mounts, AMountThatCannotBeMeasuredOrReadIsLeftOut) {
  spaces.table.erase("/boot/efi");
  EXPECT_EQ(read().size(), 4u);
  tree.remove("proc/filesystems");
  EXPECT_TRUE(read().empty());
}

TEST(MountRules, TypesAndDeviceNumbers) {
  const std::vector<proc::FilesystemType> types = proc::filesystem_types(kFilesystems);
  const struct {
    const char* fstype;
    const char* device;
    bool kept;
    const char* why;
  } cases[] = {
      {"ext4", "259:2", true, "a listed type with a device"},
      {"btrfs", "0:35", true, "a listed type that needs a device, whatever its number"},
      {"nsfs", "0:4", false, "unlisted, and known to have no storage"},
      {"nsfs", "8:1", false, "known to have no storage whatever its number"},
      {"zonefs", "0:77", false, "unlisted, on no block device"},
      {"zonefs", "8:48", true, "unlisted, on a block device"},
      {"tmpfs", "0:23", false, "nodev"},
      {"fuse.sshfs", "0:40", false, "FUSE without a device, by its base type"},
      {"fuseblk", "8:33", true, "FUSE on a device"},
      {"squashfs", "7:0", false, "an image: always full and read-only"},
      {"nfs4", "0:70", false, "a network filesystem"},
  };
  for (const auto& c : cases) {
    proc::MountLine mount{c.device, "/x", c.fstype, "src", false};
    EXPECT_EQ(linux_filesystems::is_storage(mount, types), c.kept) << c.fstype << " " << c.why;
  }
}

TEST(MountRules, ReadOnlyFromEitherOptionList) {
  std::vector<proc::MountLine> mounts;
  proc::parse_mountinfo(
      "1 0 8:1 / /a rw,relatime - ext4 /dev/sda1 rw\n"
      "2 0 8:2 / /b ro,relatime - ext4 /dev/sda2 rw\n"
      "3 0 8:3 / /c rw,relatime - ext4 /dev/sda3 ro,errors=remount-ro\n"
      "4 0 8:4 / /d rw,relatime - ext4 /dev/sda4 rw,errors=remount-ro\n"
      "5 0 8:5 / /e rw shared:1 - ext4 /dev/sda5 rw,root=ro\n",
      mounts);
  ASSERT_EQ(mounts.size(), 5u);
  const bool want[] = {false, true, true, false, false};
  for (std::size_t i = 0; i < mounts.size(); ++i)
    EXPECT_EQ(mounts[i].read_only, want[i]) << mounts[i].mountpoint;
}

// The facility reads the mounts only on a refresh that asks, and keeps its list between.
TEST_F(Mounts, TheFacilityReadsThemOnlyWhenAsked) {
  tree.write("proc/stat", "cpu  1 0 1 10 0 0 0 0\ncpu0 1 0 1 10 0 0 0 0\n");
  tree.write("proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 500 kB\n");
  LinuxSystem system(
      tree.proc(), tree.sys(), CounterMemory{}, 0,
      DeviceSources{.addresses = nullptr, .nvidia_library = "", .statvfs = spaces.function()});
  system.refresh({.processes = ProcessDemand::none, .gpus = false});
  EXPECT_EQ(spaces.calls, 0);
  EXPECT_TRUE(system.readings().filesystems.empty());
  system.refresh({.processes = ProcessDemand::none, .gpus = false, .filesystems = true});
  EXPECT_EQ(spaces.calls, 5);
  system.refresh({.processes = ProcessDemand::none, .gpus = false});
  EXPECT_EQ(spaces.calls, 5);
  EXPECT_EQ(system.readings().filesystems.size(), 5u);  // the last list read
  // Never with the process list alone.
  system.refresh({.processes = ProcessDemand::list, .processes_alone = true, .filesystems = true});
  EXPECT_EQ(spaces.calls, 5);
}

}  // namespace
}  // namespace halvix::sysinfo
