// WebView2Loader.dll, loaded from the executable's own folder at run time (its static library
// does not link with mingw), and the folder that the web view keeps its user data in.
#pragma once

#include <windows.h>

#include "WebView2.h"

#include <string>

namespace halvix::shell::win32 {

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

struct Loader {
  CreateEnvironment create_environment = nullptr;
  std::string error;  // why the loader is unusable; empty when create_environment is set
};

Loader load_webview_loader();

// %LOCALAPPDATA%\halvix: never beside the executable, whose folder may be read-only; an elevated
// instance ("as administrator") uses %LOCALAPPDATA%\halvix\elevated, since the web view's
// browser process of one token cannot share a folder with that of another. Empty when the
// system names no local application data folder.
std::wstring user_data_folder();

// "0x80070002".
std::string hresult_text(HRESULT result);

}  // namespace halvix::shell::win32
