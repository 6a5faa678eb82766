// A title bar that follows the page's theme. The window manager's switch for a dark title bar
// has had two numbers: documented as 20 (DWMWA_USE_IMMERSIVE_DARK_MODE) from build 18985, it was
// 19 on builds 17763 to 18984 (1809 to 1909); before 1809 there is none, and a number there may
// mean something else, so nothing is set.
#pragma once

#include <optional>

namespace halvix::shell::win32 {

constexpr std::optional<unsigned> dark_title_bar_attribute(unsigned build) {
  if (build >= 18985) return 20;
  if (build >= 17763) return 19;
  return std::nullopt;
}

}  // namespace halvix::shell::win32

#ifdef _WIN32
#include <windows.h>

namespace halvix::shell::win32 {

// Dark or light, where this build of Windows can say so; silently nothing elsewhere.
void show_title_bar_theme(HWND hwnd, bool dark);

}  // namespace halvix::shell::win32
#endif
