/*
 * Picks a process's display name; an image name is converted first and cut afterwards, so the
 * kNameBytes limit applies to the UTF-8 text.
 */
#include "process_name.hpp"

#include "sysinfo/system.hpp"
#include "text/utf16.hpp"
#include "text/utf8.hpp"

namespace halvix::sysinfo::windows {

std::string process_name(std::uint32_t pid, std::u16string_view image_name) {
  if (!image_name.empty())
    return std::string(text::utf8_prefix(text::utf16_to_utf8(image_name), kNameBytes));
  if (pid == 0) return "Idle";
  if (pid == 4) return "System";
  return "<no name> Process " + std::to_string(pid);
}

}  // namespace halvix::sysinfo::windows
