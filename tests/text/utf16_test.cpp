#include <gtest/gtest.h>

#include "text/utf16.hpp"
#include "text/utf16_cases.hpp"
#include "text/utf8.hpp"

namespace halvix::text {
namespace {

TEST(Utf16, ConvertsEveryLengthAndReplacesUnpairedSurrogates) {
  for (const auto& c : cases::kUtf16) EXPECT_EQ(utf16_to_utf8(c.input), c.expected) << c.what;
}

// Well-formed text comes back as it went; what was not comes back as its replacement, the same
// both ways.
TEST(Utf16, WellFormedTextRoundTripsAndRepairsAreStable) {
  for (const auto& c : cases::kUtf16) {
    const std::u16string back = utf8_to_utf16(c.expected);
    if (c.well_formed) {
      EXPECT_EQ(back, c.input) << c.what;
    } else {
      EXPECT_EQ(utf16_to_utf8(back), c.expected) << c.what;
    }
  }
}

TEST(Utf16, IllFormedUtf8BecomesOneReplacementPerPartThatRepairReplaces) {
  for (const auto& c : cases::kIllFormedUtf8) {
    EXPECT_EQ(utf8_to_utf16(c.input), c.expected) << c.what;
    EXPECT_EQ(utf16_to_utf8(c.expected), repair_utf8(c.input)) << c.what << ": one rule";
  }
}

}  // namespace
}  // namespace halvix::text
