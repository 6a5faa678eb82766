// Which window attribute darkens the title bar on each build of Windows.
#include <gtest/gtest.h>

#include "shell/win32/title_bar.hpp"

namespace {

using halvix::shell::win32::dark_title_bar_attribute;

TEST(TitleBar, TheDarkModeAttributeByBuild) {
  const struct {
    unsigned build;
    std::optional<unsigned> attribute;
  } cases[] = {
      {10240, std::nullopt},  // 1507, the oldest halvix runs on
      {17134, std::nullopt},  // 1803: no such switch
      {17763, 19},            // 1809
      {18363, 19},            // 1909
      {18985, 20},            // where the documented number begins
      {19041, 20},            // 2004
      {22631, 20},            // Windows 11
  };
  for (const auto& c : cases) EXPECT_EQ(dark_title_bar_attribute(c.build), c.attribute) << c.build;
}

}  // namespace
