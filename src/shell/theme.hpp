// The page's two themes and the background each paints: the window shows the same colour before
// the page has drawn and around it, so that no white window flashes before a dark page.
#pragma once

#include <cstdint>

namespace halvix::shell {

enum class Theme { dark, light };

// The page starts dark (page/src/theme.ts) and reports its theme once loaded; until then the
// window takes this one.
inline constexpr Theme kStartTheme = Theme::dark;

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
};

// The page's main background in `theme`: --bg-main of page/src/styles.css, read from the style
// sheet at build time.
Rgb page_background(Theme theme);

}  // namespace halvix::shell
