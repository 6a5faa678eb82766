// The running application on Win32 + the Edge web view (WebView2): the window, its web view,
// the page served from memory and the bridge's transport. Everything else is the toolkit-free
// Runtime's. Every call into the web view is made on the UI thread (a single-threaded
// apartment); other threads reach it through post().
#pragma once

#include <windows.h>

#include "WebView2.h"

#include <memory>
#include <string>
#include <vector>

#include "shell/runtime.hpp"
#include "shell/win32/com.hpp"
#include "shell/win32/loader.hpp"

namespace halvix::shell::detail {

struct Win32Window {
  WindowConfig config;
  HWND hwnd = nullptr;
  win32::Com<ICoreWebView2Controller> controller;
  win32::Com<ICoreWebView2> view;
  std::string allowed_navigation;  // a load the program asked for itself
  ULONGLONG last_reload = 0;       // when a failed page was last started again (ms since boot)
  ULONGLONG last_recreate = 0;     // when the web view was last made again
};

struct Win32Runtime final : Runtime {
  win32::Loader loader;
  std::wstring data_folder;
  win32::Com<ICoreWebView2Environment> environment;
  std::vector<std::unique_ptr<Win32Window>> windows;
  HWND messages = nullptr;  // message-only window: work posted from other threads
  bool com = false;         // this thread's apartment is ours to end
  int open_windows = 0;

  Status build() override;
  void run_loop() override;
  void post(std::function<void()> work) override;
  void close_all(int code) override;
  void release() override;
  void load_url(const std::string& label, const std::string& url) override;
  std::vector<std::string> window_labels() override;
  std::optional<WindowFacts> window_facts(const std::string& label) override;
  std::string document_url(std::string_view label) override;
  void raise(std::string_view label, const char* dom_event, const std::string& detail) override;

  Win32Window* find_window(std::string_view label);
  LRESULT window_message(Win32Window& window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  // The runtime's environment; `at_start` shows what is missing in a message box on failure.
  Status start_environment(bool at_start);
  Status create_window(const WindowConfig& config);
  // Makes the window's web view and shows the start page; `wait` pumps messages until done.
  Status create_view(Win32Window& window, bool wait);
  Status configure_view(Win32Window& window);
  void on_process_failed(Win32Window& window, COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void fit_view(Win32Window& window);
};

}  // namespace halvix::shell::detail
