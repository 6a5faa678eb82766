/*
 * Finds the web view's loader library and the folder for its data, which are both needed before an
 * environment can be created. The library's path is built from the program's own, and the result
 * carries either the entry point or the text of what failed. The data folder depends on whether
 * the process runs elevated, and comes back empty on failure.
 */
#include "shell/win32/loader.hpp"

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>

#include "shell/win32/com.hpp"

namespace halvix::shell::win32 {

Loader load_webview_loader() {
  Loader loader;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      loader.error = "the program's own path is unknown";
      return loader;
    }
    // A cut-off path returns the full buffer size, so only a smaller length is complete; the
    // buffer grows from 260 to 520, 1040 and so on.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  // Keeps the backslash: C:\apps\halvix.exe leaves C:\apps\.
  path.resize(path.find_last_of(L'\\') + 1);
  path += L"WebView2Loader.dll";
  // By its full path only: a DLL of that name elsewhere on the search path is never taken.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    loader.error = "WebView2Loader.dll is missing beside halvix.exe or cannot be loaded (error " +
                   std::to_string(GetLastError()) + ")";
    return loader;
  }
  // The module is not freed, because this pointer leads into it.
  loader.create_environment = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!loader.create_environment) {
    loader.error = "WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions";
  }
  return loader;
}

namespace {

bool elevated() {
  HANDLE token = nullptr;
  // A token that cannot be read counts as not elevated.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool got =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
  CloseHandle(token);
  return got && elevation.TokenIsElevated != 0;
}

}  // namespace

std::wstring user_data_folder() {
  PWSTR base = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base)) &&
      base && *base) {
    folder = base;
    folder += elevated() ? L"\\halvix\\elevated" : L"\\halvix";
  }
  // Needed after a failure too; a null pointer is accepted.
  CoTaskMemFree(base);
  return folder;
}

std::string hresult_text(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

}  // namespace halvix::shell::win32
