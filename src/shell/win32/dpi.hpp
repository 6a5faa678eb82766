// The monitor scale. The per-monitor calls came with Windows 10 1607 and 1703: imported, they
// would stop halvix on an older build with the system's "entry point not found" box before it
// can say anything, so they are looked up at run time, with the older calls as fallbacks.
#pragma once

#include <windows.h>

namespace halvix::shell::win32 {

// Before any window: sizes are physical pixels of the monitor the window is on (per-monitor v2,
// else per-monitor, else the system's scale).
void become_dpi_aware();
// The scale of the monitor the window is on, in dots per inch (96 is 100 %).
UINT dpi_of(HWND hwnd);
// The outer rectangle for the inner `rect` at `dpi`.
void outer_rect(RECT* rect, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace halvix::shell::win32
