// The Windows facility's naming rule for a process. Plain C++ with no Windows headers, so that the
// native build can test it too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvix::sysinfo::windows {

// The name shown for a process: its image name (at most kNameBytes of it, UTF-16 made UTF-8), or,
// where the system lists none, "Idle" for pid 0, "System" for pid 4 and "<no name> Process N"
// otherwise.
std::string process_name(std::uint32_t pid, std::u16string_view image_name);

}  // namespace halvix::sysinfo::windows
