// UTF-8 repair, shared by every part that hands on text it did not make (process names, the
// record's JSON, request paths): text from the operating system or a page may hold any bytes,
// while what leaves the program must be well-formed UTF-8. No system header: it builds and is
// tested the same on every platform.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halvix::text {

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0 when there is none
// (empty text, a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut off).
std::size_t utf8_sequence_length(std::string_view text);

// The code point that starts at text[i], and i moved past it; U+FFFD for a maximal ill-formed
// part, the same part that append_utf8_repaired replaces. i must be within the text.
char32_t next_code_point(std::string_view text, std::size_t& i);

// Appends `raw` with each maximal ill-formed part replaced by one U+FFFD, the practice that
// Unicode recommends, so a single bad byte never swallows the valid text after it.
void append_utf8_repaired(std::string& out, std::string_view raw);

// The longest start of `text` (well-formed UTF-8) that has at most `limit` bytes and ends where a
// character ends.
std::string_view utf8_prefix(std::string_view text, std::size_t limit);

// Whether all of `text` is well-formed UTF-8.
inline bool well_formed_utf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = utf8_sequence_length(text);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

// `raw` as UTF-8 that keeps every byte: each byte outside a well-formed sequence as \xNN and a
// backslash as \\, so two names that differ in any byte stay two names (a repair would make
// "\xff\xfe" and "\xff\xfd" one). For names the system keeps as bytes and that serve as keys
// outside the program (device names in the record and in labels).
void assign_utf8_escaped(std::string& out, std::string_view raw);
inline std::string escape_utf8(std::string_view raw) {
  std::string out;
  assign_utf8_escaped(out, raw);
  return out;
}

inline std::string repair_utf8(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  append_utf8_repaired(out, raw);
  return out;
}

}  // namespace halvix::text
