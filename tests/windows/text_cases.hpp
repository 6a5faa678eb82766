// The cases of the text rules, shared by the native unit test and the program that runs them
// as a Windows executable under Wine.
#pragma once

#include <cstdint>
#include <string>

namespace halvix::sysinfo::windows::cases {

struct Utf16Case {
  const char* what;
  // Held as a string, not a pointer, so that a case can carry a nul. A bare literal would stop at
  // the first nul, which is why that row passes its length, 3.
  std::u16string input;
  std::string expected;
};

inline const Utf16Case kUtf16[] = {
    {"empty", u"", ""},
    {"ascii", u"svchost.exe", "svchost.exe"},
    {"embedded nul kept", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    {"last one-byte", u"\u007F", "\x7F"},
    {"first two-byte", u"\u0080", "\xC2\x80"},
    {"last two-byte", u"\u07FF", "\xDF\xBF"},
    {"first three-byte", u"\u0800", "\xE0\xA0\x80"},
    {"below surrogates", u"\uD7FF", "\xED\x9F\xBF"},
    {"above surrogates", u"\uE000", "\xEE\x80\x80"},
    {"last three-byte", u"\uFFFF", "\xEF\xBF\xBF"},
    {"mixed", u"Bloc-notes \u8A18\u4E8B.exe", "Bloc-notes \xE8\xA8\x98\xE4\xBA\x8B.exe"},
    {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
    {"first pair", u"\xD800\xDC00", "\xF0\x90\x80\x80"},
    {"last pair", u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
    {"high at end", u"a\xD800", "a\xEF\xBF\xBD"},
    {"high before other text",
     u"\xD800"
     u"b",
     "\xEF\xBF\xBD"
     "b"},
    {"lone low", u"x\xDC00y", "x\xEF\xBF\xBDy"},
    {"reversed pair", u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"high then pair", u"\xD800\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    {"pair then low", u"\xD83D\xDE00\xDE00", "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
};

// The pid decides the expected name only when the image is empty: pid 0 with "Registry" stays
// "Registry".
struct NameCase {
  std::uint32_t pid;
  std::u16string image;
  std::string expected;
};

inline const NameCase kNames[] = {
    {0, u"", "Idle"},
    {4, u"", "System"},
    {8, u"", "<no name> Process 8"},
    {1, u"", "<no name> Process 1"},
    {4294967295u, u"", "<no name> Process 4294967295"},
    {4, u"System", "System"},
    {0, u"Registry", "Registry"},
    {1234, u"app\xD800.exe", "app\xEF\xBF\xBD.exe"},
    // At most 256 bytes, cut where a character ends: 256 of one-byte characters, 85 of three.
    {1240, std::u16string(300, u'a') + u".exe", std::string(256, 'a')},
    {1244, std::u16string(100, u'\u20AC'),
     [] {
       std::string euros;
       // 85 * 3 = 255 bytes; an 86th character would end at 258, past the limit of 256.
       for (int i = 0; i < 85; ++i) euros += "\xE2\x82\xAC";
       return euros;
     }()},
};

}  // namespace halvix::sysinfo::windows::cases
