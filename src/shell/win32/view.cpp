// The window's web view: made, set up and given its handlers, which report to the core.
#include <shlwapi.h>

#include <string>

#include "shell/origin.hpp"
#include "shell/serve.hpp"
#include "shell/win32/bridge_script.hpp"
#include "shell/win32/runtime.hpp"

namespace halvix::shell::detail {

namespace {

using win32::Com;
using win32::handler;
using win32::take_string;
using win32::widen;

// The answer to one request of the page: plain bytes with the core's status and headers.
HRESULT answer(ICoreWebView2Environment* environment, const AssetTable& assets,
               ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceRequest> request;
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(&uri))) return S_OK;
  const std::string url = take_string(uri);
  // The filter names our origin only; anything else is left to the web view.
  if (!is_local_url(url)) return S_OK;
  const PageResponse response = serve(assets, url);
  Com<IStream> stream =
      Com<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                                            static_cast<UINT>(response.body.size())));
  if (!stream) return E_OUTOFMEMORY;
  std::string headers;
  for (const auto& [name, value] : response.headers()) {
    if (!headers.empty()) headers += "\r\n";
    headers.append(name).append(": ").append(value);
  }
  Com<ICoreWebView2WebResourceResponse> made;
  const HRESULT result = environment->CreateWebResourceResponse(stream.get(), response.status,
                                                                widen(response.reason).c_str(),
                                                                widen(headers).c_str(), made.put());
  if (FAILED(result)) return result;
  return args->put_Response(made.get());
}

}  // namespace

Status Win32Window::create_view(bool wait) {
  struct Progress {
    bool done = false;
    Status status;
  };
  auto progress = std::make_shared<Progress>();
  const auto finish = [progress](Status status) {
    progress->status = std::move(status);
    progress->done = true;
    return S_OK;
  };
  // The bridge must be in place before the first document: navigate once it is added.
  auto added = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
      [this, finish](HRESULT code, LPCWSTR) {
        if (FAILED(code)) {
          return finish(Status::failure("the page bridge cannot be added (" +
                                        win32::hresult_text(code) + ")"));
        }
        load(start_url());
        return finish(Status::success());
      });
  auto completed = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [this, finish, added](HRESULT code, ICoreWebView2Controller* controller) {
        if (FAILED(code) || !controller) {
          return finish(Status::failure("the web view cannot be created (" +
                                        win32::hresult_text(code) + ")"));
        }
        controller_ = Com<ICoreWebView2Controller>::share(controller);
        if (auto status = configure_view(); !status.ok()) return finish(std::move(status));
        const std::wstring script = widen(win32::bridge_script(kOrigin));
        if (FAILED(view_->AddScriptToExecuteOnDocumentCreated(script.c_str(), added.get()))) {
          return finish(Status::failure("the page bridge cannot be added"));
        }
        return S_OK;
      });
  const HRESULT started = win_.environment()->CreateCoreWebView2Controller(hwnd_, completed.get());
  if (FAILED(started)) {
    return Status::failure("the web view cannot be created (" + win32::hresult_text(started) + ")");
  }
  if (!wait) return Status::success();
  if (!win32::pump_until([progress] { return progress->done; })) {
    loop_ended_ = true;
    return Status::failure("the application ended while its web view was being made");
  }
  return progress->status;
}

Status Win32Window::configure_view() {
  if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_) {
    return Status::failure("the web view has no content");
  }
  // Before the first document, so that no white page shows before ours.
  show_theme(theme_);
  if (auto status = apply_settings(); !status.ok()) return status;
  serve_page();
  take_messages();
  judge_navigations();
  follow_documents();
  fit_view();
  // As the window is now: one started minimised (a shortcut's "Minimized") neither draws nor
  // samples until it is restored.
  controller_->put_IsVisible(IsWindowVisible(hwnd_) && !IsIconic(hwnd_));
  // The window's WM_SETFOCUS came before there was a web view to pass the focus to.
  if (GetFocus() == hwnd_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return Status::success();
}

// A monitor's window, not a browser: no developer tools, menus, zoom, status bar or browser keys,
// and no objects of ours in the page beside the message channel.
Status Win32Window::apply_settings() {
  const WindowConfig& wc = config();
  Com<ICoreWebView2Settings> settings;
  if (FAILED(view_->get_Settings(settings.put())) || !settings) {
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
  return Status::success();
}

// Before the first navigation. The old filter call covers the main frame and same-origin frames
// only, and a request it misses goes to the network: *.localhost is loopback, where any local
// program could answer inside our origin. Every source kind where the runtime can say so.
void Win32Window::serve_page() {
  const std::wstring ours = widen(local_url("*"));
  if (auto view22 = view_.query<ICoreWebView2_22>(IID_ICoreWebView2_22)) {
    view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
        ours.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  } else {
    view_->AddWebResourceRequestedFilter(ours.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }
  EventRegistrationToken token{};
  view_->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            ICoreWebView2Environment* environment = win_.environment();
            return environment ? answer(environment, runtime().config().assets, args) : S_OK;
          })
          .get(),
      &token);
}

void Win32Window::take_messages() {
  EventRegistrationToken token{};
  view_->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            LPWSTR source = nullptr;
            LPWSTR text = nullptr;
            args->get_Source(&source);
            const std::string from = take_string(source);
            // Only text messages are requests; the source is the sending top document.
            if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
            // Served once the handler has returned: a command may wait in a loop of its own (the
            // desktop's app picker, a folder window), which the runtime does not allow inside
            // its event handlers.
            runtime().post([self = runtime().shared_from_this(), window = label(), from,
                            request = take_string(text)] {
              if (self->find_window(window)) self->on_request(window, from, request);
            });
            return S_OK;
          })
          .get(),
      &token);
}

void Win32Window::judge_navigations() {
  const auto starting = [this](NavigationKind kind) {
    return handler<ICoreWebView2NavigationStartingEventHandler>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [this, kind](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          LPWSTR uri = nullptr;
          BOOL user = FALSE;
          args->get_Uri(&uri);
          args->get_IsUserInitiated(&user);
          const std::string url = take_string(uri);
          Navigation asked;
          asked.url = url;
          asked.kind = kind;
          asked.link_clicked = user;
          if (!runtime().on_navigation(*this, asked)) args->put_Cancel(TRUE);
          return S_OK;
        });
  };
  EventRegistrationToken token{};
  view_->add_NavigationStarting(starting(NavigationKind::top_frame).get(), &token);
  view_->add_FrameNavigationStarting(starting(NavigationKind::frame).get(), &token);
  view_->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            LPWSTR uri = nullptr;
            BOOL user = FALSE;
            args->get_Uri(&uri);
            args->get_IsUserInitiated(&user);
            const std::string url = take_string(uri);
            // Handled with no new window given: the web view opens none.
            args->put_Handled(TRUE);
            Navigation asked;
            asked.url = url;
            asked.kind = NavigationKind::new_window;
            asked.link_clicked = user;
            runtime().on_navigation(*this, asked);
            return S_OK;
          })
          .get(),
      &token);
}

void Win32Window::follow_documents() {
  EventRegistrationToken token{};
  view_->add_ContentLoading(handler<ICoreWebView2ContentLoadingEventHandler>(
                                IID_ICoreWebView2ContentLoadingEventHandler,
                                [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                                  runtime().on_new_document(*this);
                                  return S_OK;
                                })
                                .get(),
                            &token);
  view_->add_ProcessFailed(
      handler<ICoreWebView2ProcessFailedEventHandler>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            args->get_ProcessFailedKind(&kind);
            if (runtime().closing()) return S_OK;
            // Unresponsive is no end: the runtime repeats it every few seconds while it lasts.
            win32::report(kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE
                              ? "the page's web process does not respond"
                              : "a web view process ended (kind " +
                                    std::to_string(static_cast<int>(kind)) + ")");
            // A render process's exit leaves an error page in place of ours; a browser
            // process's takes the web view with it.
            if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
              runtime().on_page_lost(*this, PageLoss::page);
            } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
              runtime().on_page_lost(*this, PageLoss::engine);
            }
            return S_OK;
          })
          .get(),
      &token);
}

void Win32Window::start_again(PageLoss loss) {
  if (loss == PageLoss::page) {
    if (view_) view_->Reload();
    return;
  }
  forget_view();
  Status status = win_.restart_environment();
  if (status.ok()) status = create_view(false);
  if (!status.ok()) win32::report("the web view is not back: " + status.error);
}

}  // namespace halvix::shell::detail
