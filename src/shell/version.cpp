#include "shell/version.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace halvix::shell {

std::array<std::uint64_t, 3> version_numbers(std::string_view text) {
  std::array<std::uint64_t, 3> numbers{0, 0, 0};
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (std::size_t part = 0; part < numbers.size(); ++part) {
    if (part > 0) {
      if (at == end || *at != '.') break;
      ++at;
    }
    // from_chars takes no sign, space or prefix, and reports a number too large for the type.
    std::uint64_t value = 0;
    const auto [next, error] = std::from_chars(at, end, value);
    if (error != std::errc{}) break;
    numbers[part] = value;
    at = std::find(next, end, '.');  // what follows the digits in a part ("-beta") is not read
  }
  return numbers;
}

}  // namespace halvix::shell
