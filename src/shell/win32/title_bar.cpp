#include "shell/win32/title_bar.hpp"

#include <dwmapi.h>

namespace halvix::shell::win32 {

namespace {

// The build as it is: GetVersionEx answers what the manifest declares, not the system's build.
unsigned windows_build() {
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto get = reinterpret_cast<GetVersion>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  return get && get(&info) == 0 ? info.dwBuildNumber : 0;
}

}  // namespace

void show_title_bar_theme(HWND hwnd, bool dark) {
  static const std::optional<unsigned> attribute = dark_title_bar_attribute(windows_build());
  if (!attribute) return;
  const BOOL value = dark ? TRUE : FALSE;
  DwmSetWindowAttribute(hwnd, *attribute, &value, sizeof value);
  // Windows 10 draws the new colours only when the frame is next painted, which it otherwise
  // does at the next activation.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                   SWP_NOOWNERZORDER);
}

}  // namespace halvix::shell::win32
