// The Windows page files' records.
#include "sysinfo/windows/memory_facts.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace halvix::sysinfo::windows {
namespace {

TEST(PageFiles, SizesAndUseInBytes) {
  std::vector<unsigned char> files(64 + 40);
  const auto put = [&files](std::size_t at, std::uint32_t v) { std::memcpy(&files[at], &v, 4); };
  put(0, 64);  // the next record, past a name kept in the buffer
  put(4, 1000);
  put(8, 250);
  put(64 + 0, 0);
  put(64 + 4, 24);
  put(64 + 8, 24);
  const PageFiles sum = sum_page_files(files, 4096);
  EXPECT_EQ(sum.total, 1024u * 4096);
  EXPECT_EQ(sum.used, 274u * 4096);
  EXPECT_EQ(sum_page_files({}, 4096).total, 0u);
}

}  // namespace
}  // namespace halvix::sysinfo::windows
