// The numbers of a dotted version text ("1.0.0"), for the toolkit calls that want integers.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace halvix::shell {

// The first three dot-separated decimal numbers of `text`, each read from the leading digits of
// its part ("3-beta" reads 3). The reading ends at a part with no leading digit or too large for
// 64 bits; that part and the ones after it read 0. No sign, space or other base is taken.
std::array<std::uint64_t, 3> version_numbers(std::string_view text);

}  // namespace halvix::shell
