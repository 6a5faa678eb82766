// The shell's primitives on Win32 + the Edge web view (WebView2): the apartment, the web view's
// environment, windows with their web views, the page served from memory and the bridge's
// transport. Every decision is the core's Runtime's. Every call into the web view is made on the
// UI thread (a single-threaded apartment); other threads reach it through post().
#pragma once

#include <windows.h>

#include "WebView2.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/runtime.hpp"
#include "shell/win32/com.hpp"
#include "shell/win32/loader.hpp"

namespace halvix::shell::detail {

class Win32Runtime;

class Win32Window final : public Window {
 public:
  Win32Window(Win32Runtime& runtime, const WindowConfig& config);

  // The top-level window (window.cpp); its messages come to message().
  Status create() override;
  WindowFacts facts() override;
  void show_theme(Theme theme) override;
  void close() override;
  void release() override;
  HWND hwnd() const { return hwnd_; }
  LRESULT message(UINT message, WPARAM wparam, LPARAM lparam);

  // The web view inside it (Navigate, Source, PostWebMessageAsString; view.cpp).
  void load(const std::string& url) override;
  std::string document_url() override;
  void raise(const char* dom_event, const std::string& detail) override;
  // Reload for a lost page; for a lost engine, a new environment and web view.
  void start_again(PageLoss loss) override;

 private:
  Status make_window();
  // Makes the web view and shows the start page; `wait` pumps messages until done.
  Status create_view(bool wait);
  Status configure_view();
  Status apply_settings();
  void serve_page();
  void take_messages();
  void judge_navigations();
  void follow_documents();
  void fit_view();
  LRESULT limit_size(MINMAXINFO* limits);
  void forget_view();

  Win32Runtime& win_;
  HWND hwnd_ = nullptr;
  Theme theme_ = kStartTheme;
  win32::Com<ICoreWebView2Controller> controller_;
  win32::Com<ICoreWebView2> view_;
  bool loop_ended_ = false;  // told to quit while its web view was being made
};

class Win32Runtime final : public Runtime {
 public:
  void run_loop() override;
  void post(std::function<void()> work) override;
  void post_after(Clock::duration delay, std::function<void()> work) override;
  // A timer of post_after's is due: its work runs once.
  void timer_due(UINT_PTR id);
  ICoreWebView2Environment* environment() const { return environment_.get(); }
  // After the browser process has gone: a new environment for the web views made from now on.
  Status restart_environment();

 protected:
  Status start() override;
  std::unique_ptr<Window> new_window(const WindowConfig& config) override;
  void quit_loop(int code) override;
  bool run_queued() override;
  void release() override;

 private:
  // The runtime's environment; `at_start` shows what is missing in a message box on failure.
  Status start_environment(bool at_start);

  win32::Loader loader_;
  std::wstring data_folder_;
  win32::Com<ICoreWebView2Environment> environment_;
  HWND messages_ = nullptr;  // message-only window: work posted from other threads, timers
  std::map<UINT_PTR, std::function<void()>> timers_;  // post_after's, by timer id
  UINT_PTR next_timer_ = 1;
  bool com_ = false;  // this thread's apartment is ours to end
};

}  // namespace halvix::shell::detail

namespace halvix::shell::win32 {

inline constexpr wchar_t kWindowClass[] = L"halvix-window";

// One failure line once running: to the error stream and to the debugger's output, since a GUI
// program started from Explorer has no error stream.
void report(const std::string& line);

// Start-up failures are never silent: the user sees what is missing and where to get it.
Status fail(const std::string& shown, const std::string& error);

// Runs the message loop until `done`; false when the loop was told to quit meanwhile (the quit
// is posted again for the outer loop).
bool pump_until(const std::function<bool()>& done);

}  // namespace halvix::shell::win32
