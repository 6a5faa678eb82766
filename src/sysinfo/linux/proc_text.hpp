// Reading the small text files of /proc and /sys: whole-file reads relative to an open folder,
// and the few ways their figures are laid out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvix::sysinfo::proc_text {

// Reads a small file in full into `buf`, reusing its capacity; false (and `buf` empty) when it
// cannot be opened or read.
bool read_whole(int dir_fd, const char* path, std::string& buf);

// Moves past spaces and tabs, then parses an unsigned decimal, saturating at the u64 maximum; a
// leading '-' reads as 0.
std::uint64_t next_number(std::string_view& s);

// The text up to the next line break, which is consumed.
std::string_view next_line(std::string_view& s);

// The value of the first line "key<spaces or tabs>:<value>" whose key is `key`, with the blanks
// around it removed; none when no line has that key.
std::optional<std::string_view> keyed_value(std::string_view text, std::string_view key);

// The leading unsigned decimal of `text` (after blanks); none when it starts with no digit.
std::optional<std::uint64_t> leading_number(std::string_view text);

}  // namespace halvix::sysinfo::proc_text
