// What the Wine checks do to halvix.exe's windows from another process of the same Wine server:
//   window_tool dialog SECONDS [TITLE [BUTTON]]
//                               waits for the message box titled TITLE ("halvix"), prints its
//                               text (UTF-8) and presses BUTTON (the command id, IDOK = 1) of it;
//                               exit 1 when none came
//   window_tool close SECONDS   waits for the halvix window and sends it WM_CLOSE
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

struct Search {
  const wchar_t* class_name;
  std::wstring title;
  HWND found = nullptr;
};

BOOL CALLBACK visit(HWND hwnd, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  wchar_t class_name[64] = L"";
  wchar_t title[64] = L"";
  GetClassNameW(hwnd, class_name, 64);
  GetWindowTextW(hwnd, title, 64);
  if (std::wcscmp(class_name, search->class_name) == 0 && search->title == title) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND wait_for(const wchar_t* class_name, const std::wstring& title, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    Search search{class_name, title};
    EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    Sleep(50);
  }
  return nullptr;
}

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const int seconds = std::atoi(argv[2]);
  std::wstring title = L"halvix";
  if (argc > 3) title.assign(argv[3], argv[3] + std::strlen(argv[3]));  // ASCII titles only
  const int button = argc > 4 ? std::atoi(argv[4]) : IDOK;
  if (mode == "dialog") {
    HWND dialog = wait_for(L"#32770", title, seconds);
    if (!dialog) return 1;
    // The message box's text is its static control 0xFFFF.
    wchar_t text[4096] = L"";
    GetDlgItemTextW(dialog, 0xFFFF, text, 4096);
    std::fputs(utf8(text).c_str(), stdout);
    std::fflush(stdout);
    PostMessageW(dialog, WM_COMMAND, button, 0);
    return 0;
  }
  if (mode == "close") {
    HWND window = wait_for(L"halvix-window", title, seconds);
    if (!window) return 1;
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
  }
  return 2;
}
