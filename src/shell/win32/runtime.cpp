#include "shell/win32/runtime.hpp"

#include <shobjidl.h>

#include "shell/win32/dpi.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>

namespace halvix::shell::win32 {

// Two texts for two readers: `shown` goes into a dialog that blocks until the user closes it,
// `error` into the Status for the caller.
Status fail(const std::string& shown, const std::string& error) {
  const std::wstring text = widen(shown);
  MessageBoxW(nullptr, text.c_str(), L"halvix", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  return Status::failure(error);
}

void report(const std::string& line) {
  std::cerr << "halvix: " << line << "\n";
  OutputDebugStringW(widen("halvix: " + line + "\n").c_str());
}

// Keeps the thread's messages moving while it waits for a callback that itself arrives as a
// message. `done` is asked before each wait, so a condition that already holds returns at once.
// Other windows' messages, posted work and timers run in here too.
bool pump_until(const std::function<bool()>& done) {
  MSG message;
  while (!done()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      // GetMessageW has taken the quit message out of the queue; it is posted again with its code
      // so that the outer loop ends as well. A result of -1 is an error and posts nothing.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

}  // namespace halvix::shell::win32

namespace halvix::shell::detail {

namespace {

using win32::Com;
using win32::fail;
using win32::handler;

constexpr wchar_t kMessageClass[] = L"halvix-messages";
constexpr UINT kRunWork = WM_APP + 1;
constexpr int kIconGroup = 32512;
constexpr const char* kRuntimeDownload = "https://developer.microsoft.com/microsoft-edge/webview2/";

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The pointer given to CreateWindowExW arrives with this message and is stored in the window,
  // where the later messages find it.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages can come before the pointer is stored, or while the object has no handle yet; those
  // get the default treatment.
  if (!window || !window->hwnd()) return DefWindowProcW(hwnd, message, wparam, lparam);
  return window->message(message, wparam, lparam);
}

// Takes the next work item posted to `messages` out of the queue. PeekMessageW hands out a
// pending WM_QUIT whatever the filter says (a window destroyed at the end posts one): that one
// is put back for the loop, and is no work.
std::function<void()>* take_work(HWND messages) {
  MSG message;
  if (!PeekMessageW(&message, messages, kRunWork, kRunWork, PM_REMOVE)) return nullptr;
  if (message.message == kRunWork) return reinterpret_cast<std::function<void()>*>(message.lParam);
  if (message.message == WM_QUIT) PostQuitMessage(static_cast<int>(message.wParam));
  return nullptr;
}

void run_work(LPARAM lparam) {
  // Takes ownership before the call, so the function is freed even if it throws.
  std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
  (*work)();
}

LRESULT CALLBACK messages_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunWork) {
    run_work(lparam);
    return 0;
  }
  if (message == WM_TIMER) {
    // The pointer is set only after the window has been created, hence the check for null.
    if (auto* runtime = reinterpret_cast<Win32Runtime*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
      runtime->timer_due(wparam);
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

HICON application_icon(HINSTANCE instance, int width_metric, int height_metric) {
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconGroup), IMAGE_ICON,
                                       GetSystemMetrics(width_metric),
                                       GetSystemMetrics(height_metric), LR_DEFAULTCOLOR));
}

Status register_classes(HINSTANCE instance) {
  WNDCLASSEXW window{};
  window.cbSize = sizeof window;
  window.lpfnWndProc = window_proc;
  window.hInstance = instance;
  window.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // The page's background from the first paint, before the web view exists.
  const Rgb background = page_background(kStartTheme);
  // The window class owns this brush once registered, so it is not deleted here.
  window.hbrBackground = CreateSolidBrush(RGB(background.red, background.green, background.blue));
  window.lpszClassName = win32::kWindowClass;
  // The application icon of the executable's resources: the same design as the default window
  // icon of the configuration, drawn at each size.
  window.hIcon = application_icon(instance, SM_CXICON, SM_CYICON);
  window.hIconSm = application_icon(instance, SM_CXSMICON, SM_CYSMICON);
  WNDCLASSEXW messages{};
  messages.cbSize = sizeof messages;
  messages.lpfnWndProc = messages_proc;
  messages.hInstance = instance;
  messages.lpszClassName = kMessageClass;
  if (!RegisterClassExW(&window) || !RegisterClassExW(&messages)) {
    return Status::failure("cannot register the window class (error " +
                           std::to_string(GetLastError()) + ")");
  }
  return Status::success();
}

// What the user is told when the runtime does not start at start-up.
Status environment_failure(HRESULT result) {
  const std::string code = win32::hresult_text(result);
  // This is Win32 error 2 in HRESULT form, 0x80070002. It gets its own text because the user has
  // to install something; every other code may also mean a repair.
  if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
    return fail(
        "halvix needs the Microsoft Edge WebView2 Runtime, which is not installed on this "
        "computer (" +
            code + ").\n\nGet the Evergreen runtime from " + kRuntimeDownload +
            " and start halvix again.",
        "the Microsoft Edge WebView2 Runtime is not installed (" + code + ")");
  }
  return fail("halvix cannot start the Microsoft Edge WebView2 Runtime (" + code +
                  ").\n\nInstall or repair it from " + kRuntimeDownload + ".",
              "the WebView2 runtime does not start (" + code + ")");
}

}  // namespace

Status Win32Runtime::start() {
  // Before any window exists.
  win32::become_dpi_aware();
  // The web view lives in a single-threaded apartment: every call and callback on this thread.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    return fail("halvix cannot start: COM cannot be initialised on the main thread.",
                "cannot initialise COM");
  }
  com_ = true;
  loader_ = win32::load_webview_loader();
  if (!loader_.error.empty()) {
    return fail("halvix cannot start: " + loader_.error +
                    ".\n\nUnpack the whole halvix-windows-x64.zip, or install halvix again, so "
                    "that WebView2Loader.dll is next to halvix.exe.",
                loader_.error);
  }
  data_folder_ = win32::user_data_folder();
  if (data_folder_.empty()) {
    return fail(
        "halvix cannot start: Windows names no local application data folder "
        "(%LOCALAPPDATA%) for the web view's data.",
        "no local application data folder");
  }
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (auto status = register_classes(instance); !status.ok()) {
    return fail("halvix cannot open its window: " + status.error + ".", status.error);
  }
  messages_ = CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                              nullptr);
  if (!messages_) {
    return fail("halvix cannot start: no message window.", "cannot create the message window");
  }
  SetWindowLongPtrW(messages_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  if (auto status = start_environment(true); !status.ok()) return status;
  // Before the first window: the taskbar groups and pins them under the application's own
  // identifier, the same whichever shortcut or folder started it.
  SetCurrentProcessExplicitAppUserModelID(win32::widen(config().identity.identifier).c_str());
  return Status::success();
}

// Makes the asynchronous creation look synchronous: it starts the request, pumps messages until
// the handler reports, then moves the environment into the runtime. `at_start` only chooses how a
// failure is told.
Status Win32Runtime::start_environment(bool at_start) {
  // The handler may be called after this frame is gone (the loop quit while it waited): it
  // shares what it fills in, and touches the runtime only while this call still waits for it.
  struct Progress {
    bool waiting = true;
    bool done = false;
    HRESULT result = E_FAIL;
    Com<ICoreWebView2Environment> environment;
  };
  auto progress = std::make_shared<Progress>();
  auto completed = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [progress](HRESULT code, ICoreWebView2Environment* created) {
        progress->result = code;
        // The environment is only lent for the call, so share() adds a reference. A result that
        // comes after the wait has ended is not kept.
        if (progress->waiting && SUCCEEDED(code) && created) {
          progress->environment = Com<ICoreWebView2Environment>::share(created);
        }
        progress->done = true;
        return S_OK;
      });
  // The same (default) options in every instance: a second instance with other options fails.
  const HRESULT started =
      loader_.create_environment(nullptr, data_folder_.c_str(), nullptr, completed.get());
  // A request that was refused outright may never call the handler, so there is nothing to wait
  // for.
  if (SUCCEEDED(started)) win32::pump_until([progress] { return progress->done; });
  progress->waiting = false;
  // When a quit ends the wait early, the result is still the initial E_FAIL and the caller gets a
  // failure.
  const HRESULT result = FAILED(started) ? started : progress->result;
  environment_ = std::move(progress->environment);
  if (SUCCEEDED(result) && environment_) return Status::success();
  // Once running, a failure goes to the error stream only: no dialog outside start-up.
  if (at_start) return environment_failure(result);
  return Status::failure("the WebView2 runtime does not start (" + win32::hresult_text(result) +
                         ")");
}

Status Win32Runtime::restart_environment() {
  // The old environment is let go before the new one is asked for; if that fails, environment_
  // stays empty.
  environment_ = {};
  return start_environment(false);
}

std::unique_ptr<Window> Win32Runtime::new_window(const WindowConfig& config) {
  return std::make_unique<Win32Window>(*this, config);
}

// Ends on the quit message or on an error from GetMessageW. The code carried by the quit message
// is not read here.
void Win32Runtime::run_loop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  environment_ = {};
}

void Win32Runtime::quit_loop(int code) { PostQuitMessage(code); }

void Win32Runtime::post(std::function<void()> work) {
  // The function travels as a raw pointer in the message. From a successful post on, the receiver
  // owns it: run_work() frees it after the call, release() frees it unrun.
  auto* item = new std::function<void()>(std::move(work));
  // PostMessageW is safe from any thread; the work runs in the loop of the thread that made the
  // message window, the UI thread. A full queue or a gone window drops it.
  if (!messages_ || !PostMessageW(messages_, kRunWork, 0, reinterpret_cast<LPARAM>(item))) {
    delete item;
  }
}

// For the UI thread, as timers_ and next_timer_ have no lock. The delay is rounded up so that work
// never comes early: 10.2 ms becomes 11, and anything shorter than USER_TIMER_MINIMUM is raised to
// it. If no timer can be set, the work is dropped.
void Win32Runtime::post_after(Clock::duration delay, std::function<void()> work) {
  if (!messages_) return;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
  const UINT_PTR id = next_timer_++;
  if (SetTimer(messages_, id, static_cast<UINT>(std::max<long long>(ms, USER_TIMER_MINIMUM)),
               nullptr)) {
    timers_.emplace(id, std::move(work));
  }
}

void Win32Runtime::timer_due(UINT_PTR id) {
  // Windows timers repeat until killed; this makes each one fire once.
  KillTimer(messages_, id);
  const auto found = timers_.find(id);
  if (found == timers_.end()) return;
  // Moved out and erased before it runs, so the work may call post_after() and change the map
  // without touching the function being executed.
  const std::function<void()> work = std::move(found->second);
  timers_.erase(found);
  work();
}

bool Win32Runtime::run_queued() {
  std::function<void()>* work = messages_ ? take_work(messages_) : nullptr;
  if (!work) return false;
  run_work(reinterpret_cast<LPARAM>(work));
  return true;
}

void Win32Runtime::release() {
  environment_ = {};
  if (messages_) {
    // Beyond the turns the end runs, what is still queued is freed unrun.
    while (std::function<void()>* work = take_work(messages_)) delete work;
    for (const auto& [id, work] : timers_) KillTimer(messages_, id);
    timers_.clear();
    DestroyWindow(messages_);
    messages_ = nullptr;
  }
  if (com_) CoUninitialize();
  com_ = false;
}

std::shared_ptr<Runtime> make_runtime() { return std::make_shared<Win32Runtime>(); }

}  // namespace halvix::shell::detail
