// A program with one visible top-level window that closes on WM_CLOSE, as an ordinary program
// does, and then exits with code 7; it exits with 3 if nothing closes it within a minute.
#include <windows.h>

namespace {

constexpr int kClosed = 7;
constexpr int kNeverClosed = 3;

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(kClosed);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW type{};
  type.lpfnWndProc = procedure;
  type.hInstance = instance;
  type.lpszClassName = L"halvix-window";
  if (!RegisterClassW(&type)) return 1;
  HWND window =
      CreateWindowW(L"halvix-window", L"halvix window", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                    CW_USEDEFAULT, CW_USEDEFAULT, 200, 100, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 2;
  SetTimer(window, 1, 60000, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) return kNeverClosed;
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
