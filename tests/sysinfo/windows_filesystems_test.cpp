// Which drives are asked for their volume, and a volume's entry.
#include <gtest/gtest.h>

#include "filesystem_facts.hpp"

namespace halvix::sysinfo::windows {
namespace {

TEST(WindowsFilesystems, OnlyLocalDrivesAreAsked) {
  const struct {
    DriveType type;
    bool asked;
  } cases[] = {{DriveType::fixed, true},    {DriveType::removable, true},
               {DriveType::cdrom, true},    {DriveType::remote, false},
               {DriveType::ramdisk, false}, {DriveType::unknown, false},
               {DriveType::no_root, false}};
  for (const auto& c : cases)
    EXPECT_EQ(asks_volume(c.type), c.asked) << static_cast<unsigned>(c.type);
}

TEST(WindowsFilesystems, DriveEntries) {
  const FilesystemFigures labelled = drive_entry(
      {"C:\\", "Windows", "NTFS", 0x3e700ff, 512'000'000'000, 100'000'000'000, 90'000'000'000});
  EXPECT_EQ(labelled.device, "Windows");
  EXPECT_EQ(labelled.mountpoint, "C:\\");
  EXPECT_EQ(labelled.fstype, "NTFS");
  EXPECT_EQ(labelled.size_bytes, 512'000'000'000u);
  EXPECT_EQ(labelled.free_bytes, 100'000'000'000u);
  EXPECT_EQ(labelled.avail_bytes, 90'000'000'000u);  // a quota: less than free
  EXPECT_FALSE(labelled.read_only);
  EXPECT_FALSE(labelled.files);
  // A disc: read-only by its volume's flag, and named by its letter without a label.
  const FilesystemFigures disc =
      drive_entry({"D:\\", "", "CDFS", kReadOnlyVolume | 0x1, 700'000'000, 0, 0});
  EXPECT_EQ(disc.device, "D:");
  EXPECT_TRUE(disc.read_only);
}

}  // namespace
}  // namespace halvix::sysinfo::windows
