// The cases of the UTF-16 rule, shared by the native unit test and the program that runs them as a
// Windows executable under Wine (where the system's text is wchar_t).
#pragma once

#include <string>

namespace halvix::text::cases {

// Either way: UTF-16 `input` is `expected` in UTF-8, and where the input is well formed the
// UTF-8 turns back into it.
struct Utf16Case {
  const char* what;
  std::u16string input;
  std::string expected;
  bool well_formed = true;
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
    {"high at end", u"a\xD800", "a\xEF\xBF\xBD", false},
    {"high before other text",
     u"\xD800"
     u"b",
     "\xEF\xBF\xBD"
     "b",
     false},
    {"lone low", u"x\xDC00y", "x\xEF\xBF\xBDy", false},
    {"reversed pair", u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD", false},
    {"high then pair", u"\xD800\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80", false},
    {"pair then low", u"\xD83D\xDE00\xDE00", "\xF0\x9F\x98\x80\xEF\xBF\xBD", false},
};

// UTF-8 that is not well formed, made UTF-16: one U+FFFD for each part that repair_utf8 replaces.
struct Utf8Case {
  const char* what;
  std::string input;
  std::u16string expected;
};

inline const Utf8Case kIllFormedUtf8[] = {
    {"stray continuation", "\x80", u"\uFFFD"},
    {"byte that never occurs",
     "a\xFF"
     "b",
     u"a\uFFFDb"},
    {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"cut off at the end", "x\xE2\x82", u"x\uFFFD"},
    {"cut off before a pair",
     "\xF0\x9F\x98"
     "\xF0\x9F\x98\x80",
     u"\uFFFD\xD83D\xDE00"},
};

}  // namespace halvix::text::cases
