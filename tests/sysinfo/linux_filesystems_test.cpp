// Which mounts are real filesystems, each once, and their space: the desktop's mountinfo of
// mount_fixtures.hpp, measured through an injected statvfs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_tree.hpp"
#include "mount_fixtures.hpp"
#include "sysinfo/linux/filesystems.hpp"
#include "sysinfo/linux/linux_system.hpp"

namespace halvix::sysinfo {
namespace {

using halvix::testing::FixtureTree;
using halvix::testing::kFilesystems;
using halvix::testing::kMountinfo;
using halvix::testing::Spaces;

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
