/*
 * Turns raw address bytes into text. The 16-byte form is joined into eight big-endian words, its
 * chosen run of zero words is folded to "::", and the rest goes out as hex, or ends in a dotted
 * tail written by the helper that the 4-byte form also uses.
 */
#include "process_end/address_text.hpp"

namespace halvix::process_end {
namespace {

void append_v4(std::string& out, const std::uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) {
    if (i > 0) out += '.';
    out += std::to_string(bytes[i]);
  }
}

void append_hex(std::string& out, unsigned word) {
  constexpr char kDigits[] = "0123456789abcdef";
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned digit = (word >> shift) & 0xf;
    // Leading zeros are skipped but the last digit never is, so 0x0050 gives "50" and 0 gives "0".
    if (digit == 0 && !started && shift > 0) continue;
    started = true;
    out += kDigits[digit];
  }
}

}  // namespace

std::string address_text(const std::array<std::uint8_t, 4>& v4) {
  std::string out;
  append_v4(out, v4.data());
  return out;
}

std::string address_text(const std::array<std::uint8_t, 16>& v6) {
  unsigned words[8];
  for (int i = 0; i < 8; ++i) words[i] = (unsigned{v6[2 * i]} << 8) | v6[2 * i + 1];
  // The longest run of two or more zero words (the first of equal ones) becomes "::".
  int best = -1, best_length = 0;
  for (int i = 0; i < 8;) {
    if (words[i] != 0) {
      ++i;
      continue;
    }
    int end = i;
    while (end < 8 && words[end] == 0) ++end;
    if (end - i > best_length) best = i, best_length = end - i;
    i = end;
  }
  if (best_length < 2) best = -1;
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      // The loop's own ++i takes the last step past the run.
      i += best_length - 1;
      continue;
    }
    // No colon right after the run: "::" already ends in one.
    if (i > 0 && i != best + best_length) out += ':';
    // An IPv4 address inside one: mapped (::ffff:a.b.c.d) or compatible (::a.b.c.d).
    if (i == 6 && best == 0 && (best_length == 6 || (best_length == 5 && words[5] == 0xffff))) {
      append_v4(out, v6.data() + 12);
      break;
    }
    append_hex(out, words[i]);
  }
  return out;
}

}  // namespace halvix::process_end
