// The Windows drives' plain readings: the listed drives and their models.
#include "sysinfo/windows/disk_facts.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace halvix::sysinfo::windows {
namespace {

TEST(Drives, EveryPhysicalDriveTheSystemLists) {
  using namespace std::string_view_literals;
  const struct {
    const char* what;
    std::u16string_view names;
    std::vector<unsigned> drives;
  } cases[] = {
      {"gaps of any length",
       u"C:\0PhysicalDrive0\0COM1\0PhysicalDrive12\0PhysicalDrive5\0\0"sv,
       {0, 5, 12}},
      {"no drive", u"C:\0NUL\0\0"sv, {}},
      {"nothing listed", u""sv, {}},
      {"names that only look like one",
       u"PhysicalDrive\0PhysicalDriveX\0PhysicalDrive1a\0PhysicalDrive01\0physicaldrive2\0"
       u"PhysicalDrive99999999\0PhysicalDrive3\0\0"sv,
       {3}},
      {"a list cut short, with no end", u"PhysicalDrive7\0PhysicalDrive8"sv, {7, 8}},
  };
  for (const auto& c : cases) EXPECT_EQ(physical_drives(c.names), c.drives) << c.what;
}

// A STORAGE_DEVICE_DESCRIPTOR: its header, then the texts at the offsets it names.
std::vector<unsigned char> descriptor(const char* vendor, const char* product) {
  std::vector<unsigned char> bytes(40, 0);
  const auto text = [&](std::size_t field, const char* value) {
    if (value == nullptr) return;
    const auto at = static_cast<std::uint32_t>(bytes.size());
    std::memcpy(bytes.data() + field, &at, 4);
    bytes.insert(bytes.end(), value, value + std::strlen(value) + 1);
  };
  text(12, vendor);
  text(16, product);
  return bytes;
}

TEST(Drives, ModelFromTheStorageDescriptor) {
  EXPECT_EQ(storage_model(descriptor(nullptr, "Samsung SSD 980 PRO 1TB")),
            "Samsung SSD 980 PRO 1TB");
  EXPECT_EQ(storage_model(descriptor("ATA     ", "  WDC WD40EFRX-68N  ")), "ATA WDC WD40EFRX-68N");
  EXPECT_EQ(storage_model(descriptor(nullptr, nullptr)), "");
  // An offset past the end, or a text that runs off it, reads no further than the descriptor.
  auto torn = descriptor(nullptr, "ABC");
  torn.pop_back();
  EXPECT_EQ(storage_model(torn), "ABC");
  const std::uint32_t past = 4096;
  std::memcpy(torn.data() + 16, &past, 4);
  EXPECT_EQ(storage_model(torn), "");
  EXPECT_EQ(storage_model({}), "");
}

}  // namespace
}  // namespace halvix::sysinfo::windows
