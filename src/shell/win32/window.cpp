#include <climits>

#include "shell/win32/bridge_script.hpp"
#include "shell/win32/dpi.hpp"
#include "shell/win32/runtime.hpp"
#include "shell/win32/title_bar.hpp"

namespace halvix::shell::detail {

namespace {

using win32::narrow;
using win32::take_string;
using win32::widen;

// Nearest, so a window lying off every screen still gets a monitor. GetMonitorInfoW fails unless
// cbSize is set first.
MONITORINFO monitor_of(HWND hwnd) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
  return monitor;
}

DWORD window_style(const WindowConfig& wc) {
  DWORD style = wc.decorations ? WS_OVERLAPPEDWINDOW : (WS_POPUP | WS_THICKFRAME);
  // A window that cannot be resized loses its maximize box too, whatever maximizable says.
  if (!wc.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (!wc.maximizable) style &= ~WS_MAXIMIZEBOX;
  if (!wc.minimizable) style &= ~WS_MINIMIZEBOX;
  return style;
}

DWORD window_ex_style(const WindowConfig& wc) {
  DWORD ex_style = 0;
  if (wc.always_on_top) ex_style |= WS_EX_TOPMOST;
  // A tool window has no taskbar button.
  if (wc.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;
  return ex_style;
}

// The configured size is the inner size in logical pixels, scaled for the monitor.
void place(HWND hwnd, const WindowConfig& wc, DWORD style, DWORD ex_style) {
  const UINT dpi = win32::dpi_of(hwnd);
  // At 144 dpi a configured 800 x 600 becomes 1200 x 900 client pixels; outer_rect then widens
  // this to take in the frame.
  RECT frame{0, 0, MulDiv(wc.width, dpi, 96), MulDiv(wc.height, dpi, 96)};
  win32::outer_rect(&frame, style, ex_style, dpi);
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  int x = 0, y = 0;
  if (wc.center) {
    const MONITORINFO monitor = monitor_of(hwnd);
    // Centres in the work area, which leaves out the taskbar. With a work area from 1920 to 3840
    // and a width of 1200, x is (5760 - 1200) / 2 = 2280.
    x = (monitor.rcWork.left + monitor.rcWork.right - (frame.right - frame.left)) / 2;
    y = (monitor.rcWork.top + monitor.rcWork.bottom - (frame.bottom - frame.top)) / 2;
  } else {
    flags |= SWP_NOMOVE;
  }
  SetWindowPos(hwnd, nullptr, x, y, frame.right - frame.left, frame.bottom - frame.top, flags);
}

void fill_monitor(HWND hwnd, DWORD style) {
  const MONITORINFO monitor = monitor_of(hwnd);
  // Drops the caption and sizing border. The new style takes effect on the frame only through
  // SWP_FRAMECHANGED below.
  SetWindowLongPtrW(hwnd, GWL_STYLE, (style & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
  const RECT& m = monitor.rcMonitor;
  SetWindowPos(hwnd, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
               SWP_FRAMECHANGED | SWP_NOACTIVATE);
}

}  // namespace

Win32Window::Win32Window(Win32Runtime& runtime, const WindowConfig& config)
    : Window(runtime, config), win_(runtime) {}

Status Win32Window::create() {
  Status status = make_window();
  if (!status.ok())
    return win32::fail("halvix cannot open its window: " + status.error + ".", status.error);
  status = create_view(true);
  // Closed while its web view was being made (the runtime then answers E_ABORT): the user's
  // own end, which the window's destruction has already told the core.
  if (!hwnd_) return Status::success();
  // A runtime that failed to make a web view is often one whose browser process went away
  // meanwhile: one more try on a new environment, as the runtime's documentation advises.
  if (!status.ok() && !loop_ended_) {
    win32::report(status.error + "; trying once more with a new environment");
    forget_view();
    status = win_.restart_environment();
    if (status.ok()) status = create_view(true);
    if (!hwnd_) return Status::success();
  }
  if (status.ok()) return status;
  return win32::fail("halvix cannot open its window: " + status.error + ".", status.error);
}

Status Win32Window::make_window() {
  const WindowConfig& wc = config();
  const DWORD style = window_style(wc);
  const DWORD ex_style = window_ex_style(wc);
  const std::wstring title = widen(wc.title);
  // The default size is provisional: the dpi that place() scales by can only be asked of an
  // existing window.
  HWND hwnd = CreateWindowExW(ex_style, win32::kWindowClass, title.c_str(), style, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
  if (!hwnd) {
    return Status::failure("cannot create the window (error " + std::to_string(GetLastError()) +
                           ")");
  }
  hwnd_ = hwnd;
  // Before it is first shown: the title bar is drawn dark from the start.
  win32::show_title_bar_theme(hwnd, theme_ == Theme::dark);
  place(hwnd, wc, style, ex_style);
  if (!wc.closable) EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  if (wc.content_protected) SetWindowDisplayAffinity(hwnd, WDA_MONITOR);
  // After place(), whose size it replaces, and before the window is shown.
  if (wc.fullscreen) fill_monitor(hwnd, style);
  if (wc.visible) {
    // Maximized wins over focus; without either, the window appears but does not take activation.
    ShowWindow(hwnd, wc.maximized ? SW_SHOWMAXIMIZED
                     : wc.focus   ? SW_SHOWNORMAL
                                  : SW_SHOWNOACTIVATE);
    UpdateWindow(hwnd);
  }
  return Status::success();
}

void Win32Window::fit_view() {
  // Sizes can change before the web view exists; configure_view() calls this again once it does.
  if (!controller_ || !hwnd_) return;
  RECT bounds;
  GetClientRect(hwnd_, &bounds);
  controller_->put_Bounds(bounds);
}

LRESULT Win32Window::limit_size(MINMAXINFO* limits) {
  const UINT dpi = win32::dpi_of(hwnd_);
  const WindowConfig& wc = config();
  // The current style, not the configured one, since fill_monitor() may have changed the frame.
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
  const auto outer = [&](int width, int height) {
    RECT r{0, 0, MulDiv(width, dpi, 96), MulDiv(height, dpi, 96)};
    win32::outer_rect(&r, style, ex_style, dpi);
    return POINT{r.right - r.left, r.bottom - r.top};
  };
  // With neither minimum set, the system's own limit stays. With one set, the other counts as 0: a
  // minimum width of 400 at 144 dpi gives 600 pixels plus the frame, and a height of the frame
  // alone.
  if (wc.min_width || wc.min_height) {
    limits->ptMinTrackSize = outer(wc.min_width.value_or(0), wc.min_height.value_or(0));
  }
  if (wc.max_width || wc.max_height) {
    limits->ptMaxTrackSize =
        outer(wc.max_width.value_or(SHRT_MAX), wc.max_height.value_or(SHRT_MAX));
  }
  return 0;
}

LRESULT Win32Window::message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      // The web view, a child window, hears nothing of its top window being minimised: told, it
      // stops rendering and its document reads hidden, so the page draws nothing and the sampler
      // reads no process until the window is restored.
      if (controller_) controller_->put_IsVisible(wparam != SIZE_MINIMIZED);
      // A minimised window's client area is empty, so the view keeps its last bounds.
      if (wparam != SIZE_MINIMIZED) fit_view();
      return 0;
    case WM_MOVE:
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      return 0;
    case WM_SETFOCUS:
      if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: take the size that the system suggests.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      // The resize brings a WM_SIZE, which fits the web view.
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_GETMINMAXINFO:
      return limit_size(reinterpret_cast<MINMAXINFO*>(lparam));
    case WM_CLOSE:
      // Returning 0 without destroying keeps an unclosable window open. close() calls
      // DestroyWindow directly, so this check does not hold it back.
      if (config().closable) DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      // The runtime is told while the handle and view are still set. Clearing hwnd_ last makes a
      // later close() or release() do nothing.
      runtime().window_destroyed(*this);
      forget_view();
      hwnd_ = nullptr;
      return 0;
    default:
      return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

// Closing a controller ends its web view and every handler it holds, which point at us.
void Win32Window::forget_view() {
  // Close comes before the references are dropped. A second call finds both empty and does
  // nothing.
  if (controller_) controller_->Close();
  view_ = {};
  controller_ = {};
}

void Win32Window::close() {
  if (hwnd_) DestroyWindow(hwnd_);
}

void Win32Window::release() {
  forget_view();
  // Its WM_DESTROY calls forget_view() again, which by then has nothing to do.
  if (hwnd_) DestroyWindow(hwnd_);
}

void Win32Window::load(const std::string& url) {
  if (view_) view_->Navigate(widen(url).c_str());
}

std::string Win32Window::document_url() {
  LPWSTR source = nullptr;
  if (!view_ || FAILED(view_->get_Source(&source))) return {};
  return take_string(source);
}

void Win32Window::raise(const char* dom_event, const std::string& detail) {
  // Without a view the event is dropped, not kept for later.
  if (!view_) return;
  const std::wstring message = widen(win32::page_message(dom_event, detail));
  view_->PostWebMessageAsString(message.c_str());
}

// The web view paints this colour until the page draws and wherever it draws nothing.
void Win32Window::show_theme(Theme theme) {
  // Kept even with no window or view yet: make_window() and configure_view() apply it when they
  // make theirs.
  theme_ = theme;
  if (hwnd_) win32::show_title_bar_theme(hwnd_, theme == Theme::dark);
  if (auto controller = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    const Rgb background = page_background(theme);
    controller->put_DefaultBackgroundColor(
        COREWEBVIEW2_COLOR{255, background.red, background.green, background.blue});
  }
}

WindowFacts Win32Window::facts() {
  WindowFacts facts;
  // One extra character for the terminator, which the count returned by GetWindowTextW leaves out:
  // a title of 6 needs 7, then shrinks back to 6.
  std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
  title.resize(static_cast<std::size_t>(
      GetWindowTextW(hwnd_, title.data(), static_cast<int>(title.size()))));
  facts.title = narrow(title);
  RECT inner{}, outer{};
  GetClientRect(hwnd_, &inner);
  GetWindowRect(hwnd_, &outer);
  // Sizes are in physical pixels, unlike the configuration's; dividing by scale_factor, 1.5 at 144
  // dpi, gives logical ones.
  facts.inner_width = inner.right - inner.left;
  facts.inner_height = inner.bottom - inner.top;
  facts.outer_width = outer.right - outer.left;
  facts.outer_height = outer.bottom - outer.top;
  facts.scale_factor = win32::dpi_of(hwnd_) / 96.0;
  const auto style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  const MONITORINFO monitor = monitor_of(hwnd_);
  facts.maximized = IsZoomed(hwnd_);
  // Judged by look, not by a stored flag: an undecorated window exactly covering its monitor
  // counts too.
  facts.fullscreen = !(style & WS_CAPTION) && EqualRect(&outer, &monitor.rcMonitor);
  facts.focused = GetForegroundWindow() == hwnd_;
  // Stays true while the window is minimised.
  facts.visible = IsWindowVisible(hwnd_);
  // False in full screen, where fill_monitor() has removed the sizing border.
  facts.resizable = (style & WS_THICKFRAME) != 0;
  return facts;
}

}  // namespace halvix::shell::detail
