// UTF-16 (as Windows stores text) to UTF-8 and back, under one rule: well-formed text round-trips
// exactly, and what is not well formed becomes U+FFFD, one for each unpaired surrogate and one for
// each maximal ill-formed part of UTF-8 (the part repair_utf8 replaces). No system header: the
// rule builds and is tested on every platform.
#pragma once

#include <string>
#include <string_view>

namespace halvix::text {

std::string utf16_to_utf8(std::u16string_view text);
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace halvix::text
