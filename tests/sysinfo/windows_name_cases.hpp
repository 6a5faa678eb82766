// The cases of the Windows naming rule, shared by the native unit test and the program that runs
// them as a Windows executable under Wine.
#pragma once

#include <cstdint>
#include <string>

namespace halvix::sysinfo::windows::cases {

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
       for (int i = 0; i < 85; ++i) euros += "\xE2\x82\xAC";
       return euros;
     }()},
};

}  // namespace halvix::sysinfo::windows::cases
