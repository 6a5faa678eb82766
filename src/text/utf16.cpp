/*
 * Converts between UTF-16 and UTF-8 one code point at a time. Both directions run the same decoder
 * twice, first to add up the output length and then to write, so the two passes cannot disagree.
 * The decoder for UTF-16 is here and the one for UTF-8 comes from utf8.hpp; overload resolution
 * picks by the type of the view.
 */
#include "text/utf16.hpp"

#include "text/utf8.hpp"

namespace halvix::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// These limits must match the branches of append_utf8, or the reserved length is no longer exact.
std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes the code point that starts at text[i] and advances i past it.
char32_t next_code_point(std::u16string_view text, std::size_t& i) {
  const char32_t unit = text[i++];
  if (is_high_surrogate(unit)) {
    // A unit that is not a low surrogate is left unread, so the character after an unpaired high
    // surrogate survives.
    if (i < text.size() && is_low_surrogate(text[i])) {
      const char32_t low = text[i++];
      return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    return kReplacement;
  }
  return is_low_surrogate(unit) ? kReplacement : unit;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) {
  // Two passes so that the text is allocated once at its exact length: the Windows sampler makes
  // one name per process per cycle.
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size();) length += utf8_length(next_code_point(text, i));
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < text.size();) append_utf8(out, next_code_point(text, i));
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::size_t length = 0;
  // Code points from 0x10000 up need a surrogate pair, hence two units.
  for (std::size_t i = 0; i < text.size();) length += next_code_point(text, i) < 0x10000 ? 1 : 2;
  std::u16string out;
  out.reserve(length);
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_code_point(text, i);
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      // U+1F600 leaves 0xF600 after the subtraction: the upper bits 0x3D give 0xD83D, the lower
      // ten bits 0x200 give 0xDE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

}  // namespace halvix::text
