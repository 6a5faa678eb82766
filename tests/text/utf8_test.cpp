#include <gtest/gtest.h>

#include <set>

#include "text/utf8.hpp"

namespace halvix::text {
namespace {

constexpr const char* R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8Repair, ReplacesEachMaximalIllFormedPart) {
  const struct {
    std::string_view raw;
    std::string expected;
  } cases[] = {
      {"firefox-esr", "firefox-esr"},
      {"Привет 🚀 €", "Привет 🚀 €"},
      {"\x80", R},  // stray continuation byte
      {"a\xff"
       "b",
       std::string("a") + R + "b"},                      // byte that never occurs
      {"\xC0\xAF", std::string(R) + R},                  // overlong '/'
      {"\xE0\x80\xAF", std::string(R) + R + R},          // overlong three-byte form
      {"\xED\xA0\x80", std::string(R) + R + R},          // encoded surrogate U+D800
      {"\xF4\x90\x80\x80", std::string(R) + R + R + R},  // beyond U+10FFFF
      {"\xE2\x82", R},                                   // cut off at the end: one U+FFFD
      {"\xE2\x82"
       "A",
       std::string(R) + "A"},  // cut off before ASCII
      {"\xF0\x9F\x98"
       "x\xF0\x9F\x98\x80",
       std::string(R) + "x😀"},
      {std::string_view("a\0b", 3), std::string("a\0b", 3)},  // NUL is valid text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repair_utf8(c.raw), c.expected) << "input of " << c.raw.size() << " bytes";
  }
}

TEST(Utf8Escape, KeepsEveryByteAsVisibleText) {
  const struct {
    std::string_view raw;
    std::string_view expected;
  } cases[] = {
      {"eth0", "eth0"},
      {"wlan-café", "wlan-café"},
      {"\xff\xfe", R"(\xff\xfe)"},
      {"\xff\xfd", R"(\xff\xfd)"},
      {"a\\b", R"(a\\b)"},                  // a backslash of its own cannot pass for an escape
      {"\\xff", R"(\\xff)"},                // the text "\xff" is not the byte 0xff
      {"\xE2\x82", R"(\xe2\x82)"},          // a cut sequence: each of its bytes
      {"\xC0\xAF/", R"(\xc0\xaf/)"},        // an overlong form
      {"\xED\xA0\x80", R"(\xed\xa0\x80)"},  // an encoded surrogate
      {"\xE2\x82\xAC\x80", "€\\x80"},       // a whole character, then a stray continuation
  };
  for (const auto& c : cases) EXPECT_EQ(escape_utf8(c.raw), c.expected) << c.expected;
}

TEST(Utf8Escape, DistinctNamesStayDistinctAndWellFormed) {
  // Every one-byte and two-byte name, escaped, is well formed and differs from every other.
  std::set<std::string> seen;
  std::size_t names = 0;
  for (int a = 0; a < 256; ++a) {
    for (int b = -1; b < 256; ++b) {
      std::string raw(1, static_cast<char>(a));
      if (b >= 0) raw += static_cast<char>(b);
      const std::string shown = escape_utf8(raw);
      EXPECT_TRUE(well_formed_utf8(shown)) << shown;
      seen.insert(shown);
      ++names;
    }
  }
  EXPECT_EQ(seen.size(), names);
  // The texts that a repair would merge.
  EXPECT_NE(escape_utf8("\xff\xfe"), escape_utf8("\xff\xfd"));
  EXPECT_NE(escape_utf8("\xff"), escape_utf8("\\xff"));
}

TEST(Utf8Prefix, EndsWhereACharacterEndsWithinTheLimit) {
  const struct {
    std::string_view text;
    std::size_t limit;
    std::string_view expected;
  } cases[] = {
      {"short", 256, "short"},
      {"exact", 5, "exact"},
      {"longer", 4, "long"},
      {"", 0, ""},
      {"ab", 0, ""},
      {"aЖ", 2, "a"},   // the limit falls inside a two-byte character
      {"aЖ", 3, "aЖ"},  // and just after it
      {"a€b", 3, "a"},  // inside a three-byte one, after its second byte
      {"a€b", 4, "a€"},
      {"🚀🚀", 7, "🚀"},            // inside a four-byte one, after its third byte
      {"🚀🚀", 5, "🚀"},            // after its first byte
      {"\xEF\xBF\xBDx", 2, ""},  // a replaced character is one like any other
  };
  for (const auto& c : cases)
    EXPECT_EQ(utf8_prefix(c.text, c.limit), c.expected) << c.text << " at " << c.limit;
}

TEST(Utf8Repair, SequenceLength) {
  EXPECT_EQ(utf8_sequence_length(""), 0u);
  EXPECT_EQ(utf8_sequence_length("A"), 1u);
  EXPECT_EQ(utf8_sequence_length("Ж!"), 2u);
  EXPECT_EQ(utf8_sequence_length("€"), 3u);
  EXPECT_EQ(utf8_sequence_length("🚀"), 4u);
  EXPECT_EQ(utf8_sequence_length("\xED\x9F\xBF"), 3u);  // U+D7FF, just below the surrogates
  EXPECT_EQ(utf8_sequence_length("\xED\xA0\x80"), 0u);
  EXPECT_EQ(utf8_sequence_length("\xF0\x9F\x9A"), 0u);
}

}  // namespace
}  // namespace halvix::text
