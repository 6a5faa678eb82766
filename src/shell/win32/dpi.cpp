/*
 * Makes the process DPI aware, reads a window's DPI and grows an inner rectangle to the outer one,
 * on older and newer Windows alike. The newer calls are found by name, and where one is absent an
 * older call takes over. become_dpi_aware has to come first, since the awareness it sets decides
 * what the other calls report. The lookups for reading and growing are kept in static locals, so
 * each is made once.
 */
#include "shell/win32/dpi.hpp"

namespace halvix::shell::win32 {

namespace {

template <class Function>
Function* look_up(const wchar_t* module, const char* name) {
  // A module that is already loaded is used as it is; otherwise it comes from the system folder
  // only and stays loaded, since callers keep the pointer.
  HMODULE handle = GetModuleHandleW(module);
  if (!handle) handle = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!handle) return nullptr;
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

using SetContext = BOOL WINAPI(DPI_AWARENESS_CONTEXT);
using SetAwareness = HRESULT WINAPI(int);  // PROCESS_DPI_AWARENESS, Windows 8.1's shcore
using ForWindow = UINT WINAPI(HWND);
using ForMonitor = HRESULT WINAPI(HMONITOR, int, UINT*, UINT*);  // Windows 8.1's shcore
using AdjustForDpi = BOOL WINAPI(LPRECT, DWORD, BOOL, DWORD, UINT);

constexpr int kProcessPerMonitorDpiAware = 2;
constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

}  // namespace

void become_dpi_aware() {
  if (auto* set = look_up<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    // Finding the call is not enough: when it refuses, the next older one is tried.
    if (set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
  }
  if (auto* set = look_up<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness")) {
    if (SUCCEEDED(set(kProcessPerMonitorDpiAware))) return;
  }
  SetProcessDPIAware();
}

UINT dpi_of(HWND hwnd) {
  static auto* for_window = look_up<ForWindow>(L"user32.dll", "GetDpiForWindow");
  if (for_window) return for_window(hwnd);
  // Windows 10 before 1607: the process is per-monitor aware through shcore, so the window's
  // monitor holds its scale; the system's DPI would be that of the main monitor.
  static auto* for_monitor = look_up<ForMonitor>(L"shcore.dll", "GetDpiForMonitor");
  UINT x = 0;
  UINT y = 0;
  if (for_monitor && hwnd &&
      SUCCEEDED(
          for_monitor(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), kEffectiveDpi, &x, &y)) &&
      x != 0)
    return x;
  // Last resort, the system's own DPI, or 96 without a screen context.
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : USER_DEFAULT_SCREEN_DPI;
  if (screen) ReleaseDC(nullptr, screen);
  return static_cast<UINT>(dpi);
}

void outer_rect(RECT* rect, DWORD style, DWORD ex_style, UINT dpi) {
  static auto* adjust = look_up<AdjustForDpi>(L"user32.dll", "AdjustWindowRectExForDpi");
  if (adjust) {
    adjust(rect, style, FALSE, ex_style, dpi);
  } else {
    // This call takes no DPI, so `dpi` has no effect here.
    AdjustWindowRectEx(rect, style, FALSE, ex_style);
  }
}

}  // namespace halvix::shell::win32
