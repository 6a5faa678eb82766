// Text and naming rules of the Windows facility. Plain C++ with no Windows headers, so that the
// native build can test them too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvix::sysinfo::windows {

// UTF-16 (as the system stores names) to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// The name shown for a process: its image name (at most kNameBytes of it), or, where the system
// lists none, "Idle" for pid 0, "System" for pid 4 and "<no name> Process N" otherwise.
std::string process_name(std::uint32_t pid, std::u16string_view image_name);

}  // namespace halvix::sysinfo::windows
