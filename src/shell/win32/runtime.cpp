#include "shell/win32/runtime.hpp"

#include <shlwapi.h>

#include <iostream>

#include "shell/navigation.hpp"
#include "shell/origin.hpp"
#include "shell/win32/bridge_script.hpp"

namespace halvix::shell::detail {

namespace {

using win32::Com;
using win32::handler;
using win32::narrow;
using win32::take_string;
using win32::widen;

constexpr wchar_t kWindowClass[] = L"halvix-window";
constexpr wchar_t kMessageClass[] = L"halvix-messages";
constexpr UINT kRunWork = WM_APP + 1;
constexpr int kIconGroup = 32512;
// A page or runtime that fails at once must not spin: one new start per 5 seconds at most.
constexpr ULONGLONG kRestartSpacing = 5000;
constexpr const char* kRuntimeDownload = "https://developer.microsoft.com/microsoft-edge/webview2/";

struct WindowRef {
  Win32Runtime* runtime;
  Win32Window* window;
};

// Start-up failures are never silent: the user sees what is missing and where to get it.
Status fail(const std::string& shown, const std::string& error) {
  const std::wstring text = widen(shown);
  MessageBoxW(nullptr, text.c_str(), L"halvix", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  return Status::failure(error);
}

// Runs the message loop until `done`; false when the loop was told to quit meanwhile (the quit
// is posted again for the outer loop).
bool pump_until(const std::function<bool()>& done) {
  MSG message;
  while (!done()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* ref = reinterpret_cast<WindowRef*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!ref || !ref->window->hwnd) return DefWindowProcW(hwnd, message, wparam, lparam);
  return ref->runtime->window_message(*ref->window, message, wparam, lparam);
}

LRESULT CALLBACK messages_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunWork) {
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    (*work)();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

Status register_classes(HINSTANCE instance) {
  WNDCLASSEXW window{};
  window.cbSize = sizeof window;
  window.lpfnWndProc = window_proc;
  window.hInstance = instance;
  window.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window.lpszClassName = kWindowClass;
  // The application icon of the executable's resources: the same design as the default window
  // icon of the configuration, drawn at each size.
  window.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconGroup), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXICON),
                                               GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  window.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconGroup), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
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

MONITORINFO monitor_of(HWND hwnd) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
  return monitor;
}

std::string path_of(const std::string& url) {
  std::string path = url.substr(kOrigin.size());
  path = path.substr(0, path.find_first_of("?#"));
  return path;
}

HRESULT serve(ICoreWebView2Environment* environment, const AssetTable& assets,
              ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceRequest> request;
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(&uri))) return S_OK;
  const std::string url = take_string(uri);
  // The filter names our origin only; anything else is left to the web view.
  if (!is_local_url(url)) return S_OK;

  int status = 200;
  const wchar_t* reason = L"OK";
  std::string body;
  std::string type = "text/plain";
  if (const Asset* asset = find_asset(assets, path_of(url))) {
    if (auto bytes = decompress(*asset)) {
      body = std::move(*bytes);
      type = asset->content_type;
    } else {
      std::cerr << "halvix: the embedded file " << asset->path << " does not decode\n";
      status = 500, reason = L"Internal Server Error", body = "corrupt embedded file";
    }
  } else {
    status = 404, reason = L"Not Found", body = "not found";
  }
  Com<IStream> stream = Com<IStream>::adopt(SHCreateMemStream(
      reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
  if (!stream) return E_OUTOFMEMORY;
  // Module scripts load in CORS mode, so every answer names our origin.
  const std::wstring headers =
      widen("Content-Type: " + type + "\r\nAccess-Control-Allow-Origin: " + std::string(kOrigin));
  Com<ICoreWebView2WebResourceResponse> response;
  const HRESULT made = environment->CreateWebResourceResponse(stream.get(), status, reason,
                                                              headers.c_str(), response.put());
  if (FAILED(made)) return made;
  return args->put_Response(response.get());
}

}  // namespace

Status Win32Runtime::build() {
  // Before any window exists: sizes are physical pixels of the monitor the window is on.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // The web view lives in a single-threaded apartment: every call and callback on this thread.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    return fail("halvix cannot start: COM cannot be initialised on the main thread.",
                "cannot initialise COM");
  }
  com = true;
  loader = win32::load_webview_loader();
  if (!loader.error.empty()) {
    return fail("halvix cannot start: " + loader.error +
                    ".\n\nUnpack the whole halvix-windows-x64.zip, or install halvix again, so "
                    "that WebView2Loader.dll is next to halvix.exe.",
                loader.error);
  }
  data_folder = win32::user_data_folder();
  if (data_folder.empty()) {
    return fail(
        "halvix cannot start: Windows names no local application data folder "
        "(%LOCALAPPDATA%) for the web view's data.",
        "no local application data folder");
  }
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (auto status = register_classes(instance); !status.ok()) {
    return fail("halvix cannot open its window: " + status.error + ".", status.error);
  }
  messages = CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                             nullptr);
  if (!messages) {
    return fail("halvix cannot start: no message window.", "cannot create the message window");
  }
  start_commands();
  if (auto status = start_environment(true); !status.ok()) return status;
  for (const auto& wc : config.windows) {
    if (!wc.create) continue;
    if (auto status = create_window(wc); !status.ok()) {
      return fail("halvix cannot open its window: " + status.error + ".",
                  "Failed to setup app: " + status.error);
    }
  }
  return run_setup();
}

Status Win32Runtime::start_environment(bool at_start) {
  bool done = false;
  HRESULT result = E_FAIL;
  auto completed = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [this, &done, &result](HRESULT code, ICoreWebView2Environment* created) {
        result = code;
        if (SUCCEEDED(code) && created) environment = Com<ICoreWebView2Environment>::share(created);
        done = true;
        return S_OK;
      });
  // The same (default) options in every instance: a second instance with other options fails.
  const HRESULT started =
      loader.create_environment(nullptr, data_folder.c_str(), nullptr, completed.get());
  if (SUCCEEDED(started)) pump_until([&done] { return done; });
  if (FAILED(started)) result = started;
  if (SUCCEEDED(result) && environment) return Status::success();
  const std::string code = win32::hresult_text(result);
  // Once running, a failure goes to the error stream only: no dialog outside start-up.
  if (!at_start) return Status::failure("the WebView2 runtime does not start (" + code + ")");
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

Status Win32Runtime::create_window(const WindowConfig& wc) {
  auto window = std::make_unique<Win32Window>();
  window->config = wc;
  auto* ref = new WindowRef{this, window.get()};  // lives as long as the process

  DWORD style = wc.decorations ? WS_OVERLAPPEDWINDOW : (WS_POPUP | WS_THICKFRAME);
  if (!wc.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (!wc.maximizable) style &= ~WS_MAXIMIZEBOX;
  if (!wc.minimizable) style &= ~WS_MINIMIZEBOX;
  DWORD ex_style = 0;
  if (wc.always_on_top) ex_style |= WS_EX_TOPMOST;
  if (wc.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;
  const std::wstring title = widen(wc.title);
  HWND hwnd = CreateWindowExW(ex_style, kWindowClass, title.c_str(), style, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              GetModuleHandleW(nullptr), ref);
  if (!hwnd) {
    return Status::failure("cannot create the window (error " + std::to_string(GetLastError()) +
                           ")");
  }
  window->hwnd = hwnd;
  Win32Window& w = *window;
  windows.push_back(std::move(window));
  ++open_windows;

  // The configured size is the inner size in logical pixels, scaled for the monitor.
  const UINT dpi = GetDpiForWindow(hwnd);
  RECT frame{0, 0, MulDiv(wc.width, dpi, 96), MulDiv(wc.height, dpi, 96)};
  AdjustWindowRectExForDpi(&frame, style, FALSE, ex_style, dpi);
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  int x = 0, y = 0;
  if (wc.center) {
    const MONITORINFO monitor = monitor_of(hwnd);
    x = (monitor.rcWork.left + monitor.rcWork.right - (frame.right - frame.left)) / 2;
    y = (monitor.rcWork.top + monitor.rcWork.bottom - (frame.bottom - frame.top)) / 2;
  } else {
    flags |= SWP_NOMOVE;
  }
  SetWindowPos(hwnd, nullptr, x, y, frame.right - frame.left, frame.bottom - frame.top, flags);
  if (!wc.closable) EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  if (wc.content_protected) SetWindowDisplayAffinity(hwnd, WDA_MONITOR);
  if (wc.fullscreen) {
    const MONITORINFO monitor = monitor_of(hwnd);
    SetWindowLongPtrW(hwnd, GWL_STYLE, (style & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
    const RECT& m = monitor.rcMonitor;
    SetWindowPos(hwnd, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                 SWP_FRAMECHANGED | SWP_NOACTIVATE);
  }
  if (wc.visible) {
    ShowWindow(hwnd, wc.maximized ? SW_SHOWMAXIMIZED
                     : wc.focus   ? SW_SHOWNORMAL
                                  : SW_SHOWNOACTIVATE);
    UpdateWindow(hwnd);
  }
  return create_view(w, true);
}

Status Win32Runtime::create_view(Win32Window& window, bool wait) {
  struct Progress {
    bool done = false;
    Status status;
  };
  auto progress = std::make_shared<Progress>();
  auto completed = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [this, &window, progress](HRESULT code, ICoreWebView2Controller* controller) {
        if (FAILED(code) || !controller) {
          progress->status =
              Status::failure("the web view cannot be created (" + win32::hresult_text(code) + ")");
          progress->done = true;
          return S_OK;
        }
        window.controller = Com<ICoreWebView2Controller>::share(controller);
        progress->status = configure_view(window);
        if (!progress->status.ok()) {
          progress->done = true;
          return S_OK;
        }
        // The bridge must be in place before the first document: navigate once it is added.
        const std::wstring script = widen(win32::bridge_script(kOrigin));
        auto added = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [&window, progress](HRESULT code, LPCWSTR) {
              if (FAILED(code)) {
                progress->status = Status::failure("the page bridge cannot be added (" +
                                                   win32::hresult_text(code) + ")");
              } else if (window.view) {
                window.view->Navigate(widen(local_url(window.config.url)).c_str());
              }
              progress->done = true;
              return S_OK;
            });
        if (FAILED(window.view->AddScriptToExecuteOnDocumentCreated(script.c_str(), added.get()))) {
          progress->status = Status::failure("the page bridge cannot be added");
          progress->done = true;
        }
        return S_OK;
      });
  const HRESULT started = environment->CreateCoreWebView2Controller(window.hwnd, completed.get());
  if (FAILED(started)) {
    return Status::failure("the web view cannot be created (" + win32::hresult_text(started) + ")");
  }
  if (!wait) return Status::success();
  if (!pump_until([progress] { return progress->done; })) {
    return Status::failure("the application ended while its web view was being made");
  }
  return progress->status;
}

Status Win32Runtime::configure_view(Win32Window& window) {
  if (FAILED(window.controller->get_CoreWebView2(window.view.put())) || !window.view) {
    return Status::failure("the web view has no content");
  }
  ICoreWebView2* view = window.view.get();
  const WindowConfig& wc = window.config;

  // A monitor's window, not a browser: no developer tools, menus, zoom, status bar or browser
  // keys, and no objects of ours in the page beside the message channel.
  Com<ICoreWebView2Settings> settings;
  if (FAILED(view->get_Settings(settings.put())) || !settings) {
    return Status::failure("the web view's settings cannot be read");
  }
  settings->put_IsScriptEnabled(!wc.javascript_disabled);
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_AreDevToolsEnabled(wc.devtools);
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  settings->put_IsZoomControlEnabled(wc.zoom_hotkeys);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_AreDefaultScriptDialogsEnabled(TRUE);
  if (auto keys = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
    keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }
  if (wc.user_agent) {
    if (auto agent = settings.query<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2)) {
      agent->put_UserAgent(widen(*wc.user_agent).c_str());
    }
  }

  const std::string pattern = local_url("*");
  view->AddWebResourceRequestedFilter(widen(pattern).c_str(),
                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  EventRegistrationToken token{};
  view->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return environment ? serve(environment.get(), config.assets, args) : S_OK;
          })
          .get(),
      &token);

  view->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [this, &window](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            LPWSTR source = nullptr;
            LPWSTR text = nullptr;
            args->get_Source(&source);
            const std::string from = take_string(source);
            // Only text messages are requests; the source is the sending top document.
            if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
            on_request(window.config.label, from, take_string(text));
            return S_OK;
          })
          .get(),
      &token);

  const auto navigation = [this, &window](NavigationKind kind) {
    return handler<ICoreWebView2NavigationStartingEventHandler>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [this, &window, kind](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          LPWSTR uri = nullptr;
          BOOL user = FALSE;
          args->get_Uri(&uri);
          args->get_IsUserInitiated(&user);
          const std::string url = take_string(uri);
          const std::string current = document_url(window.config.label);
          Navigation asked;
          asked.url = url;
          asked.kind = kind;
          asked.current = current;
          asked.link_clicked = user;
          asked.allowed = window.allowed_navigation;
          switch (decide_navigation(asked)) {
            case Verdict::load:
              break;
            case Verdict::load_asked:
              window.allowed_navigation.clear();
              break;
            case Verdict::load_at_root:
              args->put_Cancel(TRUE);
              // A new navigation from inside this one's event would nest them.
              post([this, label = window.config.label, to = with_root_path(url)] {
                Win32Window* shown = find_window(label);
                if (shown && shown->view) shown->view->Navigate(widen(to).c_str());
              });
              break;
            case Verdict::cancel:
              args->put_Cancel(TRUE);
              break;
            case Verdict::to_opener:
              args->put_Cancel(TRUE);
              // Out of the web view's callback: the shell may take its time.
              post([this, url] { open_outward(url); });
              break;
          }
          return S_OK;
        });
  };
  view->add_NavigationStarting(navigation(NavigationKind::top_frame).get(), &token);
  view->add_FrameNavigationStarting(navigation(NavigationKind::frame).get(), &token);

  view->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            LPWSTR uri = nullptr;
            args->get_Uri(&uri);
            const std::string url = take_string(uri);
            // Handled with no new window given: the web view opens none.
            args->put_Handled(TRUE);
            Navigation asked;
            asked.url = url;
            asked.kind = NavigationKind::new_window;
            if (decide_navigation(asked) == Verdict::to_opener) {
              post([this, url] { open_outward(url); });
            }
            return S_OK;
          })
          .get(),
      &token);

  view->add_ContentLoading(
      handler<ICoreWebView2ContentLoadingEventHandler>(
          IID_ICoreWebView2ContentLoadingEventHandler,
          [this, &window](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            // A new document starts with no listeners; the old document's handlers are gone.
            listeners.forget_window(window.config.label);
            return S_OK;
          })
          .get(),
      &token);

  view->add_ProcessFailed(
      handler<ICoreWebView2ProcessFailedEventHandler>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [this, &window](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            args->get_ProcessFailedKind(&kind);
            on_process_failed(window, kind);
            return S_OK;
          })
          .get(),
      &token);

  fit_view(window);
  window.controller->put_IsVisible(TRUE);
  return Status::success();
}

void Win32Runtime::on_process_failed(Win32Window& window, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  if (closing) return;
  std::cerr << "halvix: a web view process ended (kind " << static_cast<int>(kind) << ")\n";
  const ULONGLONG now = GetTickCount64();
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
    // The window shows an error page in place of ours: start the page afresh.
    if (window.last_reload && now - window.last_reload < kRestartSpacing) return;
    window.last_reload = now;
    listeners.forget_window(window.config.label);
    if (window.view) window.view->Reload();
    return;
  }
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    // The web view is gone with its browser process: make the runtime and the view again.
    if (window.last_recreate && now - window.last_recreate < kRestartSpacing) return;
    window.last_recreate = now;
    post([this, &window] {
      if (closing) return;
      if (window.controller) window.controller->Close();
      window.view = {};
      window.controller = {};
      environment = {};
      listeners.forget_window(window.config.label);
      Status status = start_environment(false);
      if (status.ok()) status = create_view(window, false);
      if (!status.ok()) std::cerr << "halvix: the web view is not back: " << status.error << "\n";
    });
  }
}

void Win32Runtime::fit_view(Win32Window& window) {
  if (!window.controller || !window.hwnd) return;
  RECT bounds;
  GetClientRect(window.hwnd, &bounds);
  window.controller->put_Bounds(bounds);
}

LRESULT Win32Runtime::window_message(Win32Window& window, UINT message, WPARAM wparam,
                                     LPARAM lparam) {
  HWND hwnd = window.hwnd;
  switch (message) {
    case WM_SIZE:
      // The web view, a child window, hears nothing of its top window being minimised: told, it
      // stops rendering and its document reads hidden, so the page draws nothing and the sampler
      // reads no process until the window is restored.
      if (window.controller) window.controller->put_IsVisible(wparam != SIZE_MINIMIZED);
      if (wparam != SIZE_MINIMIZED) fit_view(window);
      return 0;
    case WM_MOVE:
      if (window.controller) window.controller->NotifyParentWindowPositionChanged();
      return 0;
    case WM_SETFOCUS:
      if (window.controller) {
        window.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      }
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: take the size that the system suggests.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      const UINT dpi = GetDpiForWindow(hwnd);
      const WindowConfig& wc = window.config;
      const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
      const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
      const auto outer = [&](int width, int height) {
        RECT r{0, 0, MulDiv(width, dpi, 96), MulDiv(height, dpi, 96)};
        AdjustWindowRectExForDpi(&r, style, FALSE, ex_style, dpi);
        return POINT{r.right - r.left, r.bottom - r.top};
      };
      if (wc.min_width || wc.min_height) {
        limits->ptMinTrackSize = outer(wc.min_width.value_or(0), wc.min_height.value_or(0));
      }
      if (wc.max_width || wc.max_height) {
        limits->ptMaxTrackSize =
            outer(wc.max_width.value_or(SHRT_MAX), wc.max_height.value_or(SHRT_MAX));
      }
      return 0;
    }
    case WM_CLOSE:
      if (!window.config.closable) return 0;
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      closing = true;
      if (window.controller) window.controller->Close();
      window.view = {};
      window.controller = {};
      window.hwnd = nullptr;
      if (--open_windows == 0) PostQuitMessage(exit_code);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

void Win32Runtime::run_loop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  environment = {};
}

void Win32Runtime::post(std::function<void()> work) {
  auto* item = new std::function<void()>(std::move(work));
  // PostMessageW is safe from any thread; the work runs in the loop of the thread that made the
  // message window, the UI thread. A full queue or a gone window drops it.
  if (!messages || !PostMessageW(messages, kRunWork, 0, reinterpret_cast<LPARAM>(item))) {
    delete item;
  }
}

void Win32Runtime::close_all(int code) {
  exit_code = code;
  closing = true;
  for (auto& window : windows) {
    if (window->hwnd) DestroyWindow(window->hwnd);
  }
}

void Win32Runtime::release() {
  closing = true;
  // Closing a controller ends its web view and every handler it holds, which point at us.
  for (auto& window : windows) {
    if (window->controller) window->controller->Close();
    window->view = {};
    window->controller = {};
    if (window->hwnd) DestroyWindow(window->hwnd);
  }
  environment = {};
  if (messages) {
    // The work still queued for the loop goes unrun, but not leaked.
    MSG message;
    while (PeekMessageW(&message, messages, kRunWork, kRunWork, PM_REMOVE)) {
      delete reinterpret_cast<std::function<void()>*>(message.lParam);
    }
    DestroyWindow(messages);
    messages = nullptr;
  }
  if (com) CoUninitialize();
  com = false;
}

Win32Window* Win32Runtime::find_window(std::string_view label) {
  for (auto& window : windows) {
    if (window->config.label == label && window->hwnd) return window.get();
  }
  return nullptr;
}

void Win32Runtime::load_url(const std::string& label, const std::string& url) {
  Win32Window* window = find_window(label);
  if (!window || !window->view) return;
  window->allowed_navigation = url;
  window->view->Navigate(widen(url).c_str());
}

std::vector<std::string> Win32Runtime::window_labels() {
  std::vector<std::string> labels;
  for (auto& window : windows) {
    if (window->hwnd) labels.push_back(window->config.label);
  }
  return labels;
}

std::optional<WindowFacts> Win32Runtime::window_facts(const std::string& label) {
  Win32Window* window = find_window(label);
  if (!window) return std::nullopt;
  HWND hwnd = window->hwnd;
  WindowFacts facts;
  std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  title.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, title.data(), static_cast<int>(title.size()))));
  facts.title = narrow(title);
  RECT inner{}, outer{};
  GetClientRect(hwnd, &inner);
  GetWindowRect(hwnd, &outer);
  facts.inner_width = inner.right - inner.left;
  facts.inner_height = inner.bottom - inner.top;
  facts.outer_width = outer.right - outer.left;
  facts.outer_height = outer.bottom - outer.top;
  facts.scale_factor = GetDpiForWindow(hwnd) / 96.0;
  const auto style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  const MONITORINFO monitor = monitor_of(hwnd);
  facts.maximized = IsZoomed(hwnd);
  facts.fullscreen = !(style & WS_CAPTION) && EqualRect(&outer, &monitor.rcMonitor);
  facts.focused = GetForegroundWindow() == hwnd;
  facts.visible = IsWindowVisible(hwnd);
  facts.resizable = (style & WS_THICKFRAME) != 0;
  return facts;
}

std::string Win32Runtime::document_url(std::string_view label) {
  Win32Window* window = find_window(label);
  if (!window || !window->view) return {};
  LPWSTR source = nullptr;
  if (FAILED(window->view->get_Source(&source))) return {};
  return take_string(source);
}

void Win32Runtime::raise(std::string_view label, const char* dom_event, const std::string& detail) {
  Win32Window* window = find_window(label);
  if (!window || !window->view) return;
  const std::wstring message = widen(win32::page_message(dom_event, detail));
  window->view->PostWebMessageAsString(message.c_str());
}

std::shared_ptr<Runtime> make_runtime() { return std::make_shared<Win32Runtime>(); }

}  // namespace halvix::shell::detail
