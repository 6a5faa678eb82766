/*
 * Checks the shared device-rule cases natively, comparing each computed total or listing decision
 * with its expected value.
 */
#include "sysinfo/device_rules.hpp"

#include <gtest/gtest.h>

#include "device_rules_cases.hpp"

namespace halvix::sysinfo {
namespace {

TEST(ByteOnce, EachByteCountsOnceHoweverManyDevicesPassItOn) {
  for (const cases::ByteOnceCase& c : cases::byte_once_cases()) {
    // Names serve directly as keys; a mismatch doesn't stop the remaining cases.
    EXPECT_EQ(cases::run_byte_once_case<std::string>(c, [](const std::string& n) { return n; }),
              c.total)
        << c.what;
  }
}

// One byte sent, none received, keeps a down interface listed.
TEST(ListedInterfaces, HiddenOnlyWhenDownAndSilent) {
  for (const cases::ListedCase& c : cases::listed_interface_cases())
    EXPECT_EQ(listed_interface(c.up, c.received, c.sent), c.listed) << c.what;
}

}  // namespace
}  // namespace halvix::sysinfo
