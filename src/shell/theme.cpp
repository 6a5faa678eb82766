#include "shell/theme.hpp"

#include "page_background.hpp"  // generated from the page's style sheet

namespace halvix::shell {

namespace {
constexpr Rgb rgb(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value)};
}
}  // namespace

Rgb page_background(Theme theme) {
  return rgb(theme == Theme::dark ? kDarkPageBackground : kLightPageBackground);
}

}  // namespace halvix::shell
