#include "text/utf8.hpp"

namespace halvix::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// How many bytes of `text` belong to the sequence its first byte begins: the whole sequence when
// it is well formed (`complete` set), otherwise the maximal part that could still have been
// the start of one (at least 1).
std::size_t scan(std::string_view text, bool& complete) {
  complete = false;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) {
    complete = true;
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;   // no overlong forms
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;   // no overlong forms
    if (b0 == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 1;
  }
  std::size_t i = 1;
  for (; i < length && i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (b < lo || b > hi) return i;
  }
  complete = i == length;
  return i;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text) {
  if (text.empty()) return 0;
  bool complete = false;
  const std::size_t n = scan(text, complete);
  return complete ? n : 0;
}

char32_t next_code_point(std::string_view text, std::size_t& i) {
  bool complete = false;
  const std::size_t n = scan(text.substr(i), complete);
  const auto* b = reinterpret_cast<const unsigned char*>(text.data() + i);
  i += n;
  if (!complete) return 0xFFFD;
  switch (n) {
    case 1:
      return b[0];
    case 2:
      return (char32_t{b[0] & 0x1Fu} << 6) | (b[1] & 0x3Fu);
    case 3:
      return (char32_t{b[0] & 0x0Fu} << 12) | (char32_t{b[1] & 0x3Fu} << 6) | (b[2] & 0x3Fu);
    default:
      return (char32_t{b[0] & 0x07u} << 18) | (char32_t{b[1] & 0x3Fu} << 12) |
             (char32_t{b[2] & 0x3Fu} << 6) | (b[3] & 0x3Fu);
  }
}

std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  // Back to the first byte of the character that the limit cuts, if it cuts one.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void append_utf8_repaired(std::string& out, std::string_view raw) {
  std::size_t start = 0;  // beginning of the valid run not yet copied
  std::size_t i = 0;
  while (i < raw.size()) {
    bool complete = false;
    const std::size_t n = scan(raw.substr(i), complete);
    if (!complete) {
      out.append(raw, start, i - start);
      out.append(kReplacement);
      start = i + n;
    }
    i += n;
  }
  out.append(raw, start, raw.size() - start);
}

void assign_utf8_escaped(std::string& out, std::string_view raw) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.clear();
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t n = utf8_sequence_length(raw.substr(i));
    const auto c = static_cast<unsigned char>(raw[i]);
    if (n == 0) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      ++i;
      continue;
    }
    if (c == '\\') out += '\\';
    out.append(raw, i, n);
    i += n;
  }
}

}  // namespace halvix::text
