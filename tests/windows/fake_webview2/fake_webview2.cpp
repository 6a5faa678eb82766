// A test-only WebView2Loader.dll: no web view runtime runs under Wine, so this one stands in for
// it. Built from the real SDK header, it implements the environment, controller, web view and
// settings objects that halvix.exe uses, answers on the message loop as the runtime does, plays
// a script of steps (page requests, messages, navigations, process failures, the close) and logs
// every call that halvix makes. Every object counts its references: as the process ends, each
// one that halvix still holds is logged as "leak KIND references=N".
//
// HALVIX_FAKE_WEBVIEW_SCRIPT names the script, HALVIX_FAKE_WEBVIEW_LOG the log; resource bodies
// are written beside the log as resource-N.bin. One step per line:
//   environment fail HRESULT     the environment call fails at once with HRESULT (first line)
//   old-runtime                  no ICoreWebView2_22 (first line)
//   start-minimised              the window is minimised before its web view is made (first line,
//                                after old-runtime)
//   controller-fail HRESULT      the next controller call is answered with HRESULT (first lines,
//                                one per call: two lines fail the first call and the retry)
//   controller-slow MS           the next controller call is answered after MS ms (first line);
//                                with E_ABORT if the parent window is gone by then, as the runtime
//                                does, or as the process ends if it ends first
//   resource URL                 a request of the page for URL
//   message SOURCE TEXT          the page at SOURCE posts TEXT (the rest of the line)
//   message-json SOURCE JSON     the page posts a message that is no string (postMessage of an
//                                object): TryGetWebMessageAsString fails
//   environment-late             the next environment call (after a browser exit) is answered
//                                only as the process ends
//   wait-posted N                until halvix has posted N messages to the page in all
//   wait-navigations N           until halvix has called Navigate N times in all
//   wait-reloads N               until halvix has called Reload N times in all
//   wait-environments N          until halvix has made its environment N times in all
//   navigate URL user|script     a top-frame navigation; frame URL: a frame's
//   new-window URL user|script   window.open / target=_blank, from a user's click or a script
//   process-failed render|browser|unresponsive
//   sleep MS
//   close                        WM_CLOSE to the window that holds the web view
//   minimise, restore            the window that holds the web view, as its title bar's buttons
//   end                          logs "script-end"
// A second environment call (after a browser process exit) gets a new environment; the script
// goes on where it was. A document shown raises the runtime's navigation events in its order,
// each logged as "event NAME" (NavigationStarting, SourceChanged, ContentLoading,
// HistoryChanged, DOMContentLoaded, NavigationCompleted); a cancelled navigation ends with an
// unsuccessful NavigationCompleted. ExecuteScript answers "null": no script runs here.
//
// Built with HALVIX_FAKE_CHROMIUM, the web content is a real headless Chromium instead
// (chromium_link.hpp): navigations, requests, document scripts, ExecuteScript and messages go
// through it; the page's own navigations (links, `location`, frames) raise NavigationStarting or
// FrameNavigationStarting from Chromium's paused request, and a cancelled one is dropped there;
// the rest of the navigation events follow Chromium's page events. When Chromium ends (the check
// kills it), the web view gets the browser process exit and halvix's next environment a new
// Chromium. Three more steps read the page, through ExecuteScript's own mapping:
//   wait-true EXPR               until the page's EXPR is true (30 s at most)
//   evaluate EXPR                logs "evaluated JSON" with the page's value of EXPR, as JSON
//                                text of ExecuteScript's answer
//   screenshot FILE              Chromium's picture of the page, beside the log
//   click SELECTOR               the mouse pressed on the element's middle: a user's gesture
//   crash-renderer               the page's renderer ends (Page.crash): a content process failure
#define CINTERFACE
#define COBJMACROS
#include <windows.h>

#include <objbase.h>

#include "WebView2.h"

#if HALVIX_FAKE_CHROMIUM
#include "chromium_link.hpp"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// --- log, text -------------------------------------------------------------------------------

std::string log_path;
std::string log_folder;
DWORD ui_thread = 0;

std::string narrow(const wchar_t* text) {
  if (!text) return "(null)";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring widen(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
  if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
  return out;
}

LPWSTR task_string(const std::string& text) {
  const std::wstring wide = widen(text);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, out);
  return out;
}

void log(const std::string& line) {
  std::ofstream out(log_path, std::ios::app | std::ios::binary);
  out << line << "\n";
}

// Every call of the runtime's objects must come from the UI thread.
void on_ui(const char* call) {
  if (GetCurrentThreadId() != ui_thread) log(std::string("wrong-thread ") + call);
}

// --- objects ---------------------------------------------------------------------------------

// Any slot that halvix calls but the fake does not implement says so in the log.
template <class Vtbl, std::size_t N>
HRESULT STDMETHODCALLTYPE unexpected(void*) {
  log("unexpected-call " + std::string(typeid(Vtbl).name()) + " slot " + std::to_string(N));
  return E_NOTIMPL;
}

template <class Vtbl, std::size_t... I>
void fill(Vtbl& vtbl, std::index_sequence<I...>) {
  void** slots = reinterpret_cast<void**>(&vtbl);
  ((slots[I] = reinterpret_cast<void*>(&unexpected<Vtbl, I>)), ...);
}

// One COM object: its vtable pointer first, then its state. Each object the fake makes is
// listed with the interfaces it answers for and its references: those the fake holds itself
// ("own") and the rest, halvix's. At the end every object must hold only the fake's own: any
// other is a reference that halvix took and never gave back. Objects are never freed, so that a
// call on one released too often is logged, not a crash.
template <class Vtbl>
struct Object {
  Vtbl* lpVtbl;
};

struct Count {
  std::string kind;
  std::vector<const IID*> iids;
  long refs = 0;
  long own = 0;
  bool closed = false;  // a closed web view or controller: every call fails
  bool exited = false;  // its browser process exited: every call but Close fails
};

// Never destroyed: read once more as the process ends.
std::map<const void*, Count>& counts() {
  static auto* listed = new std::map<const void*, Count>;
  return *listed;
}

// Lists `object`, with one reference of the fake's own.
template <class T>
T* counted(T* object, std::string kind, std::vector<const IID*> iids) {
  counts()[object] = Count{std::move(kind), std::move(iids), 1, 1};
  return object;
}

// The fake lets go of its own reference.
void drop(const void* object) {
  auto found = counts().find(object);
  if (found == counts().end() || found->second.own <= 0) return;
  --found->second.own;
  --found->second.refs;
}

// A reference handed to halvix (an out parameter): halvix must release it.
template <class T>
T* handed(T* object) {
  auto found = counts().find(object);
  if (found != counts().end()) ++found->second.refs;
  return object;
}

ULONG STDMETHODCALLTYPE add_ref(void* self) {
  auto found = counts().find(self);
  if (found == counts().end()) return 1;
  return static_cast<ULONG>(++found->second.refs);
}

ULONG STDMETHODCALLTYPE release(void* self) {
  auto found = counts().find(self);
  if (found == counts().end()) return 0;
  if (found->second.refs <= found->second.own) {
    log("over-release " + found->second.kind);
    return static_cast<ULONG>(found->second.refs);
  }
  return static_cast<ULONG>(--found->second.refs);
}

// Only the interfaces the object implements; anything else is E_NOINTERFACE, as the runtime
// answers for an interface it does not have.
HRESULT STDMETHODCALLTYPE query(void* self, REFIID riid, void** out) {
  *out = nullptr;
  auto found = counts().find(self);
  if (found == counts().end()) return E_NOINTERFACE;
  bool known = IsEqualIID(riid, IID_IUnknown);
  for (const IID* iid : found->second.iids) known = known || IsEqualIID(riid, *iid);
  if (!known) return E_NOINTERFACE;
  *out = self;
  add_ref(self);
  return S_OK;
}

// Every reference still held by halvix: one line per object.
void report_references() {
  for (const auto& [object, count] : counts()) {
    if (count.refs > count.own) {
      log("leak " + count.kind + " references=" + std::to_string(count.refs - count.own));
    }
  }
}

#define SET(vtbl, member, ...) \
  (vtbl).member = reinterpret_cast<decltype((vtbl).member)>(+__VA_ARGS__)

template <class Vtbl>
Vtbl* make_vtbl(const std::function<void(Vtbl&)>& set) {
  auto* vtbl = new Vtbl;
  fill(*vtbl, std::make_index_sequence<sizeof(Vtbl) / sizeof(void*)>());
  SET(*vtbl, QueryInterface, query);
  SET(*vtbl, AddRef, add_ref);
  SET(*vtbl, Release, release);
  set(*vtbl);
  return vtbl;
}

template <class Interface, class Vtbl>
Interface* make(Vtbl* vtbl, std::string kind, std::vector<const IID*> iids) {
  return reinterpret_cast<Interface*>(
      counted(new Object<Vtbl>{vtbl}, std::move(kind), std::move(iids)));
}

// --- what halvix registered and did ----------------------------------------------------------

struct Registered {
  ICoreWebView2NavigationStartingEventHandler* navigation = nullptr;
  ICoreWebView2NavigationStartingEventHandler* frame_navigation = nullptr;
  ICoreWebView2ContentLoadingEventHandler* content_loading = nullptr;
  ICoreWebView2NewWindowRequestedEventHandler* new_window = nullptr;
  ICoreWebView2WebMessageReceivedEventHandler* message = nullptr;
  ICoreWebView2WebResourceRequestedEventHandler* resource = nullptr;
  ICoreWebView2ProcessFailedEventHandler* process_failed = nullptr;
  ICoreWebView2SourceChangedEventHandler* source_changed = nullptr;
  ICoreWebView2HistoryChangedEventHandler* history_changed = nullptr;
  ICoreWebView2DOMContentLoadedEventHandler* dom_content_loaded = nullptr;
  ICoreWebView2NavigationCompletedEventHandler* navigation_completed = nullptr;
  ICoreWebView2NavigationCompletedEventHandler* frame_navigation_completed = nullptr;
} events;

// Lets go of every handler halvix registered, as the runtime does when its web view closes.
void release_handlers() {
  for (auto** handler : {reinterpret_cast<IUnknown**>(&events.navigation),
                         reinterpret_cast<IUnknown**>(&events.frame_navigation),
                         reinterpret_cast<IUnknown**>(&events.content_loading),
                         reinterpret_cast<IUnknown**>(&events.new_window),
                         reinterpret_cast<IUnknown**>(&events.message),
                         reinterpret_cast<IUnknown**>(&events.resource),
                         reinterpret_cast<IUnknown**>(&events.process_failed),
                         reinterpret_cast<IUnknown**>(&events.source_changed),
                         reinterpret_cast<IUnknown**>(&events.history_changed),
                         reinterpret_cast<IUnknown**>(&events.dom_content_loaded),
                         reinterpret_cast<IUnknown**>(&events.navigation_completed),
                         reinterpret_cast<IUnknown**>(&events.frame_navigation_completed)}) {
    if (*handler) (*handler)->lpVtbl->Release(*handler);
    *handler = nullptr;
  }
}

// A call on a closed web view or controller fails, as the runtime's do; halvix makes none.
HRESULT after_close(const char* call) {
  log(std::string("call-after-close ") + call);
  return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}
// The runtime's Closed state after a browser process exit: the calls fail, as they do there, and
// are logged; only Close is what the runtime expects.
HRESULT after_exit(const char* call) {
  log(std::string("call-after-exit ") + call);
  return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}
#define USABLE(call)                                   \
  on_ui(call);                                         \
  if (counts()[self].closed) return after_close(call); \
  if (counts()[self].exited && std::string_view(call) != "Close") return after_exit(call)

std::string source = "about:blank";
std::size_t posted = 0;
std::size_t navigations = 0;
std::deque<std::string> steps;  // the script's, still to run
std::size_t reloads = 0;
std::size_t environments = 1;  // the first, and each one halvix makes again
// The event whose handler runs now: the runtime allows no message loop inside one, and what a
// handler should do later shows here when it does it at once.
const char* in_event = nullptr;

struct InEvent {
  explicit InEvent(const char* name) : outer(std::exchange(in_event, name)) {}
  ~InEvent() { in_event = outer; }
  const char* outer;
};
HWND parent = nullptr;
void* controller = nullptr;  // the latest one made
ICoreWebView2Environment* environment = nullptr;
ICoreWebView2* webview = nullptr;
bool script_started = false;

std::deque<std::function<void()>> tasks;

void later(std::function<void()> task) { tasks.push_back(std::move(task)); }

// --- event arguments -------------------------------------------------------------------------

// Every event of one navigation carries its id, as the runtime's do.
UINT64 navigation_id = 0;

struct NavigationArgs {
  ICoreWebView2NavigationStartingEventArgsVtbl* lpVtbl;
  std::string uri;
  BOOL user = FALSE;
  BOOL cancel = FALSE;
};

ICoreWebView2NavigationStartingEventArgs* navigation_args(NavigationArgs* args) {
  static auto* vtbl = make_vtbl<ICoreWebView2NavigationStartingEventArgsVtbl>([](auto& v) {
    SET(v, get_Uri, [](NavigationArgs* a, LPWSTR* out) {
      *out = task_string(a->uri);
      return S_OK;
    });
    SET(v, get_IsUserInitiated, [](NavigationArgs* a, BOOL* out) {
      *out = a->user;
      return S_OK;
    });
    SET(v, get_IsRedirected, [](NavigationArgs*, BOOL* out) {
      *out = FALSE;
      return S_OK;
    });
    SET(v, get_Cancel, [](NavigationArgs* a, BOOL* out) {
      *out = a->cancel;
      return S_OK;
    });
    SET(v, put_Cancel, [](NavigationArgs* a, BOOL cancel) {
      a->cancel = cancel;
      return S_OK;
    });
    SET(v, get_NavigationId, [](NavigationArgs*, UINT64* out) {
      *out = navigation_id;
      return S_OK;
    });
  });
  args->lpVtbl = vtbl;
  return reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(args);
}

// Raises NavigationStarting (or the frame's); true when halvix let it go on.
bool navigate_event(bool frame, const std::string& uri, bool user) {
  auto* handler = frame ? events.frame_navigation : events.navigation;
  auto* args =
      counted(new NavigationArgs{nullptr, uri, user ? TRUE : FALSE, FALSE},
              "NavigationStartingEventArgs", {&IID_ICoreWebView2NavigationStartingEventArgs});
  ++navigation_id;
  if (handler) handler->lpVtbl->Invoke(handler, webview, navigation_args(args));
  drop(args);
  log(std::string(frame ? "event FrameNavigationStarting " : "event NavigationStarting ") + uri +
      " cancel=" + (args->cancel ? "1" : "0"));
  return !args->cancel;
}

void content_loading() {
  static auto* vtbl = make_vtbl<ICoreWebView2ContentLoadingEventArgsVtbl>([](auto& v) {
    SET(v, get_IsErrorPage, [](void*, BOOL* out) {
      *out = FALSE;
      return S_OK;
    });
    SET(v, get_NavigationId, [](void*, UINT64* out) {
      *out = navigation_id;
      return S_OK;
    });
  });
  log("event ContentLoading");
  if (events.content_loading) {
    auto* args = make<ICoreWebView2ContentLoadingEventArgs>(
        vtbl, "ContentLoadingEventArgs", {&IID_ICoreWebView2ContentLoadingEventArgs});
    events.content_loading->lpVtbl->Invoke(events.content_loading, webview, args);
    drop(args);
  }
}

// The rest of a navigation's events, in the runtime's order (its "Navigation events" page):
// NavigationStarting, SourceChanged, ContentLoading, HistoryChanged, DOMContentLoaded,
// NavigationCompleted. Each is logged as "event NAME", whether halvix listens or not.
void source_changed(bool new_document) {
  static BOOL current = FALSE;
  static auto* vtbl = make_vtbl<ICoreWebView2SourceChangedEventArgsVtbl>([](auto& v) {
    SET(v, get_IsNewDocument, [](void*, BOOL* out) {
      *out = current;
      return S_OK;
    });
  });
  current = new_document ? TRUE : FALSE;
  log(std::string("event SourceChanged new-document=") + (new_document ? "1" : "0"));
  if (events.source_changed) {
    auto* args = make<ICoreWebView2SourceChangedEventArgs>(
        vtbl, "SourceChangedEventArgs", {&IID_ICoreWebView2SourceChangedEventArgs});
    events.source_changed->lpVtbl->Invoke(events.source_changed, webview, args);
    drop(args);
  }
}

void history_changed() {
  log("event HistoryChanged");
  if (events.history_changed) {
    events.history_changed->lpVtbl->Invoke(events.history_changed, webview, nullptr);
  }
}

void dom_content_loaded() {
  static auto* vtbl = make_vtbl<ICoreWebView2DOMContentLoadedEventArgsVtbl>([](auto& v) {
    SET(v, get_NavigationId, [](void*, UINT64* out) {
      *out = navigation_id;
      return S_OK;
    });
  });
  log("event DOMContentLoaded");
  if (events.dom_content_loaded) {
    auto* args = make<ICoreWebView2DOMContentLoadedEventArgs>(
        vtbl, "DOMContentLoadedEventArgs", {&IID_ICoreWebView2DOMContentLoadedEventArgs});
    events.dom_content_loaded->lpVtbl->Invoke(events.dom_content_loaded, webview, args);
    drop(args);
  }
}

constexpr auto kCancelled = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;

// The end of a navigation: a cancelled one ends unsuccessful with OPERATION_CANCELED.
void navigation_completed(
    bool frame, bool success,
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN) {
  static BOOL succeeded = FALSE;
  static COREWEBVIEW2_WEB_ERROR_STATUS error{};
  static auto* vtbl = make_vtbl<ICoreWebView2NavigationCompletedEventArgsVtbl>([](auto& v) {
    SET(v, get_IsSuccess, [](void*, BOOL* out) {
      *out = succeeded;
      return S_OK;
    });
    SET(v, get_WebErrorStatus, [](void*, COREWEBVIEW2_WEB_ERROR_STATUS* out) {
      *out = error;
      return S_OK;
    });
    SET(v, get_NavigationId, [](void*, UINT64* out) {
      *out = navigation_id;
      return S_OK;
    });
  });
  succeeded = success ? TRUE : FALSE;
  error = success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : status;
  log(std::string(frame ? "event FrameNavigationCompleted" : "event NavigationCompleted") +
      " success=" + (success ? "1" : "0") + " status=" + std::to_string(static_cast<int>(error)));
  auto* handler = frame ? events.frame_navigation_completed : events.navigation_completed;
  if (handler) {
    auto* args = make<ICoreWebView2NavigationCompletedEventArgs>(
        vtbl, "NavigationCompletedEventArgs", {&IID_ICoreWebView2NavigationCompletedEventArgs});
    handler->lpVtbl->Invoke(handler, webview, args);
    drop(args);
  }
}

struct NewWindowArgs {
  ICoreWebView2NewWindowRequestedEventArgsVtbl* lpVtbl;
  std::string uri;
  BOOL user;
  BOOL handled = FALSE;
};

void new_window(const std::string& uri, bool user) {
  static auto* vtbl = make_vtbl<ICoreWebView2NewWindowRequestedEventArgsVtbl>([](auto& v) {
    SET(v, get_Uri, [](NewWindowArgs* a, LPWSTR* out) {
      *out = task_string(a->uri);
      return S_OK;
    });
    SET(v, put_Handled, [](NewWindowArgs* a, BOOL handled) {
      a->handled = handled;
      return S_OK;
    });
    SET(v, get_Handled, [](NewWindowArgs* a, BOOL* out) {
      *out = a->handled;
      return S_OK;
    });
    SET(v, get_IsUserInitiated, [](NewWindowArgs* a, BOOL* out) {
      *out = a->user;
      return S_OK;
    });
  });
  auto* args =
      counted(new NewWindowArgs{vtbl, uri, user ? TRUE : FALSE}, "NewWindowRequestedEventArgs",
              {&IID_ICoreWebView2NewWindowRequestedEventArgs});
  if (events.new_window) {
    events.new_window->lpVtbl->Invoke(
        events.new_window, webview,
        reinterpret_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args));
  }
  drop(args);
  log("new-window " + uri + " handled=" + std::to_string(args->handled));
}

struct MessageArgs {
  ICoreWebView2WebMessageReceivedEventArgsVtbl* lpVtbl;
  std::string source;
  std::string text;  // a string message's text, or a JSON message's JSON
  bool is_string = true;
};

void message(const std::string& from, const std::string& text, bool is_string = true) {
  static auto* vtbl = make_vtbl<ICoreWebView2WebMessageReceivedEventArgsVtbl>([](auto& v) {
    SET(v, get_Source, [](MessageArgs* a, LPWSTR* out) {
      *out = task_string(a->source);
      return S_OK;
    });
    // Fails for a message that is no string, as the runtime's does.
    SET(v, TryGetWebMessageAsString, [](MessageArgs* a, LPWSTR* out) {
      *out = nullptr;
      if (!a->is_string) return E_INVALIDARG;
      *out = task_string(a->text);
      return S_OK;
    });
    SET(v, get_WebMessageAsJson, [](MessageArgs* a, LPWSTR* out) {
      *out = task_string(a->is_string ? "\"" + a->text + "\"" : a->text);
      return S_OK;
    });
  });
  if (events.message) {
    const InEvent inside("WebMessageReceived");
    auto* args =
        counted(new MessageArgs{vtbl, from, text, is_string}, "WebMessageReceivedEventArgs",
                {&IID_ICoreWebView2WebMessageReceivedEventArgs});
    events.message->lpVtbl->Invoke(
        events.message, webview, reinterpret_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
    drop(args);
  }
}

void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  static COREWEBVIEW2_PROCESS_FAILED_KIND current;
  static auto* vtbl = make_vtbl<ICoreWebView2ProcessFailedEventArgsVtbl>([](auto& v) {
    SET(v, get_ProcessFailedKind, [](void*, COREWEBVIEW2_PROCESS_FAILED_KIND* out) {
      *out = current;
      return S_OK;
    });
  });
  current = kind;
  if (events.process_failed) {
    auto* args = make<ICoreWebView2ProcessFailedEventArgs>(
        vtbl, "ProcessFailedEventArgs", {&IID_ICoreWebView2ProcessFailedEventArgs});
    events.process_failed->lpVtbl->Invoke(events.process_failed, webview, args);
    drop(args);
  }
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    counts()[webview].exited = true;
    counts()[controller].exited = true;
  }
}

// --- page requests ---------------------------------------------------------------------------

struct Response {
  ICoreWebView2WebResourceResponseVtbl* lpVtbl;
  IStream* content;
  int status;
  std::string reason;
  std::string headers;
};

struct RequestState {
  ICoreWebView2WebResourceRequestVtbl* lpVtbl;
  std::string uri;
};

struct ResourceArgs {
  ICoreWebView2WebResourceRequestedEventArgsVtbl* lpVtbl;
  RequestState* request;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  Response* response = nullptr;
};

int resources = 0;

// halvix's answer to a request; status 0 when there was none.
struct Answer {
  int status = 0;
  std::string reason;
  std::string headers;
  std::string body;
};

// A request of the page for `uri`.
Answer resource(const std::string& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context =
                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT) {
  static auto* request_vtbl = make_vtbl<ICoreWebView2WebResourceRequestVtbl>([](auto& v) {
    SET(v, get_Uri, [](RequestState* r, LPWSTR* out) {
      *out = task_string(r->uri);
      return S_OK;
    });
    SET(v, get_Method, [](RequestState*, LPWSTR* out) {
      *out = task_string("GET");
      return S_OK;
    });
  });
  static auto* args_vtbl = make_vtbl<ICoreWebView2WebResourceRequestedEventArgsVtbl>([](auto& v) {
    SET(v, get_Request, [](ResourceArgs* a, ICoreWebView2WebResourceRequest** out) {
      *out = reinterpret_cast<ICoreWebView2WebResourceRequest*>(handed(a->request));
      return S_OK;
    });
    SET(v, put_Response, [](ResourceArgs* a, ICoreWebView2WebResourceResponse* response) {
      if (a->response) drop(a->response);
      a->response = reinterpret_cast<Response*>(response);
      // Kept as the fake's own until the answer is read.
      add_ref(response);
      ++counts()[response].own;
      return S_OK;
    });
    SET(v, get_ResourceContext, [](ResourceArgs* a, COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) {
      *out = a->context;
      return S_OK;
    });
  });
  auto* request = counted(new RequestState{request_vtbl, uri}, "WebResourceRequest",
                          {&IID_ICoreWebView2WebResourceRequest});
  auto* args =
      counted(new ResourceArgs{args_vtbl, request, context}, "WebResourceRequestedEventArgs",
              {&IID_ICoreWebView2WebResourceRequestedEventArgs});
  if (events.resource) {
    events.resource->lpVtbl->Invoke(
        events.resource, webview,
        reinterpret_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args));
  }
  drop(args);
  drop(request);
  if (!args->response) {
    log("resource " + uri + " unanswered");
    return {};
  }
  std::string body;
  char buffer[65536];
  ULONG got = 0;
  IStream* stream = args->response->content;
  LARGE_INTEGER start{};
  stream->lpVtbl->Seek(stream, start, STREAM_SEEK_SET, nullptr);
  while (SUCCEEDED(stream->lpVtbl->Read(stream, buffer, sizeof buffer, &got)) && got > 0) {
    body.append(buffer, got);
  }
  const std::string file = log_folder + "\\resource-" + std::to_string(++resources) + ".bin";
  std::ofstream(file, std::ios::binary) << body;
  std::string headers = args->response->headers;
  for (auto& c : headers) {
    if (c == '\r') c = '|';
    if (c == '\n') c = ' ';
  }
  log("resource " + uri + " status=" + std::to_string(args->response->status) +
      " bytes=" + std::to_string(body.size()) + " file=resource-" + std::to_string(resources) +
      ".bin headers=" + headers);
  Answer answer{args->response->status, args->response->reason, args->response->headers, body};
  drop(args->response);
  stream->lpVtbl->Release(stream);
  return answer;
}

// What a document loads with it: the sources of its scripts and style sheets, in order.
std::vector<std::pair<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> subresources(
    const std::string& document) {
  std::vector<std::pair<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> found;
  for (std::size_t at = document.find('<'); at != std::string::npos;
       at = document.find('<', at + 1)) {
    const std::size_t end = document.find('>', at);
    if (end == std::string::npos) break;
    const std::string tag = document.substr(at, end - at);
    const auto attribute = [&tag](const std::string& name) {
      const std::size_t start = tag.find(" " + name + "=\"");
      if (start == std::string::npos) return std::string();
      const std::size_t from = start + name.size() + 3;
      return tag.substr(from, tag.find('"', from) - from);
    };
    if (tag.starts_with("<script") && !attribute("src").empty()) {
      found.emplace_back(attribute("src"), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT);
    } else if (tag.starts_with("<link") && attribute("rel") == "stylesheet") {
      found.emplace_back(attribute("href"), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET);
    }
  }
  return found;
}

// The filters halvix added: a request is raised only where one matches ("PREFIX*").
std::vector<std::string> filters;

bool filtered(const std::string& uri) {
  for (const auto& filter : filters) {
    if (!filter.empty() && filter.back() == '*' &&
        uri.compare(0, filter.size() - 1, filter, 0, filter.size() - 1) == 0) {
      return true;
    }
  }
  return false;
}

// A document shown: its own request, then those of its scripts and style sheets.
void load_document(const std::string& uri) {
  if (!filtered(uri)) return;
  const std::string document = resource(uri).body;
  const std::string origin = uri.substr(0, uri.find('/', uri.find("//") + 2));
  for (const auto& [source, context] : subresources(document)) {
    const std::string address = source.starts_with("/") ? origin + source : source;
    if (filtered(address)) resource(address, context);
  }
}

#if HALVIX_FAKE_CHROMIUM
// --- the page in Chromium --------------------------------------------------------------------
// The web content runs in a real Chromium: what the runtime would do with the page is done by
// the DevTools protocol, and what the page does comes back as the runtime's events.

// The runtime's chrome.webview, made before any of the page's own scripts: postMessage goes out
// through the binding with the document's address, and PostWebMessageAsString comes in as a
// "message" event whose data is the string.
constexpr const char* kWebviewShim = R"JS((() => {
  const post = window.halvixFakePost;
  const listeners = new EventTarget();
  const webview = {
    postMessage(message) {
      const string = typeof message === 'string';
      post(JSON.stringify({ source: location.href, string,
                            text: string ? message : JSON.stringify(message) }));
    },
    addEventListener: (...args) => listeners.addEventListener(...args),
    removeEventListener: (...args) => listeners.removeEventListener(...args),
  };
  Object.defineProperty(window, 'halvixFakeDeliver', {
    value: (data) => listeners.dispatchEvent(new MessageEvent('message', { data })),
  });
  window.chrome = window.chrome || {};
  window.chrome.webview = webview;
})();
)JS";

std::string base64(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    unsigned value = static_cast<unsigned char>(bytes[at]) << 16;
    if (at + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[at + 1]) << 8;
    if (at + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[at + 2]);
    out += digits[(value >> 18) & 63];
    out += digits[(value >> 12) & 63];
    out += at + 1 < bytes.size() ? digits[(value >> 6) & 63] : '=';
    out += at + 2 < bytes.size() ? digits[value & 63] : '=';
  }
  return out;
}

std::string unbase64(const std::string& text) {
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (const char c : text) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* found = c ? std::strchr(digits, c) : nullptr;
    if (!found) continue;  // '=' and line breaks
    value = (value << 6) | static_cast<unsigned>(found - digits);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xff);
    }
  }
  return out;
}

// "Name: value" lines as the protocol's header list.
nlohmann::json header_list(const std::string& headers) {
  nlohmann::json list = nlohmann::json::array();
  std::istringstream in(headers);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::size_t value = line.find_first_not_of(' ', colon + 1);
    list.push_back({{"name", line.substr(0, colon)},
                    {"value", value == std::string::npos ? "" : line.substr(value)}});
  }
  return list;
}

COREWEBVIEW2_WEB_RESOURCE_CONTEXT resource_context(const std::string& type) {
  static const std::map<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> contexts{
      {"Document", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
      {"Stylesheet", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
      {"Image", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
      {"Media", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA},
      {"Font", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT},
      {"Script", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
      {"XHR", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST},
      {"Fetch", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH},
      {"Manifest", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST}};
  const auto found = contexts.find(type);
  return found == contexts.end() ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER : found->second;
}

std::string main_frame;         // the page's top frame, as Chromium names it
std::string expected_document;  // the document of halvix's own Navigate or Reload, once asked
std::set<std::string> framed;   // frames whose document committed and is loading
// Why each frame last asked for a document (Page.frameRequestedNavigation), by frame and address.
std::map<std::pair<std::string, std::string>, std::string> navigation_reasons;

// A link followed or a form sent counts as the user's, as a gesture makes it for the runtime;
// a script's `location`, a refresh or a frame's `src` does not. (A script's own `a.click()` is an
// anchor click to Chromium too: the checks click with the mouse.)
bool by_user(const std::string& frame, const std::string& uri) {
  const auto found = navigation_reasons.find({frame, uri});
  if (found == navigation_reasons.end()) return false;
  const std::string reason = found->second;
  navigation_reasons.erase(found);
  return reason == "anchorClick" || reason.starts_with("formSubmission");
}

// A document that the page itself asks for (a link, `location`, a frame's `src`): the runtime
// raises NavigationStarting or FrameNavigationStarting first, and halvix may cancel it. False
// when it was cancelled: Chromium drops the request and stays on its document.
bool page_navigation(const nlohmann::json& params, const std::string& uri) {
  const bool frame = params.value("frameId", "") != main_frame;
  if (!frame && uri == expected_document) {
    expected_document.clear();  // raised already, as the API call was made
    return true;
  }
  if (navigate_event(frame, uri, by_user(params.value("frameId", ""), uri))) return true;
  chromium::send("Fetch.failRequest",
                 {{"requestId", params.value("requestId", "")}, {"errorReason", "Aborted"}});
  navigation_completed(frame, false, kCancelled);
  return false;
}

// A request that Chromium holds: halvix's handler answers it where a filter matches, as the
// runtime raises WebResourceRequested; any other goes on to the network.
void request_paused(const nlohmann::json& params) {
  const std::string id = params.value("requestId", "");
  const std::string uri = params["request"].value("url", "");
  if (params.value("resourceType", "") == "Document" && !page_navigation(params, uri)) return;
  // Logged: a request of our origin that goes on to the network reaches whatever listens on
  // loopback.
  const auto go_on = [&id, &uri] {
    log("to-network " + uri);
    chromium::send("Fetch.continueRequest", {{"requestId", id}});
  };
  if (!filtered(uri)) return go_on();
  const Answer answer = resource(uri, resource_context(params.value("resourceType", "")));
  if (!answer.status) return go_on();
  nlohmann::json reply{{"requestId", id},
                       {"responseCode", answer.status},
                       {"responseHeaders", header_list(answer.headers)},
                       {"body", base64(answer.body)}};
  if (!answer.reason.empty()) reply["responsePhrase"] = answer.reason;
  chromium::send("Fetch.fulfillRequest", reply);
}

void binding_called(const nlohmann::json& params) {
  if (params.value("name", "") != "halvixFakePost") return;
  const nlohmann::json posted = nlohmann::json::parse(params.value("payload", ""), nullptr, false);
  if (!posted.is_object()) return;
  message(posted.value("source", ""), posted.value("text", ""), posted.value("string", false));
}

// The top frame committed a document: its address is the web view's source from here on.
void document_committed(const nlohmann::json& frame) {
  const std::string address = frame.value("url", "");
  main_frame = frame.value("id", main_frame);
  log("chromium-document " + address);
  const bool moved = address != source;
  source = address;
  if (moved) source_changed(true);
  content_loading();
  if (moved) history_changed();
}

// What Chromium reported since the last tick, as the runtime's events.
void chromium_events() {
  for (const auto& event : chromium::events()) {
    const bool top = event.params.value("frameId", main_frame) == main_frame;
    if (event.method == "Fetch.requestPaused") {
      request_paused(event.params);
    } else if (event.method == "Runtime.bindingCalled") {
      binding_called(event.params);
    } else if (event.method == "Page.frameNavigated" &&
               !event.params["frame"].contains("parentId")) {
      document_committed(event.params["frame"]);
    } else if (event.method == "Page.navigatedWithinDocument" && top) {
      source = event.params.value("url", source);  // a fragment: the same document
      source_changed(false);
      history_changed();
    } else if (event.method == "Page.domContentEventFired") {
      dom_content_loaded();
    } else if (event.method == "Page.loadEventFired") {
      navigation_completed(false, true);
    } else if (event.method == "Page.frameRequestedNavigation") {
      navigation_reasons[{event.params.value("frameId", ""), event.params.value("url", "")}] =
          event.params.value("reason", "");
    } else if (event.method == "Page.frameNavigated") {
      framed.insert(event.params["frame"].value("id", ""));
    } else if (event.method == "Page.frameStoppedLoading" &&
               framed.erase(event.params.value("frameId", ""))) {
      navigation_completed(true, true);  // a frame's document that came (not a cancelled one)
    } else if (event.method == "Inspector.targetCrashed") {
      // The page's renderer is gone: the runtime's content process failure.
      log("chromium-crashed");
      process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    } else if (event.method == "Runtime.exceptionThrown") {
      log("page-exception " + event.params["exceptionDetails"].dump());
    }
  }
}

bool chromium_start() {
  const std::string port =
      std::getenv("HALVIX_FAKE_CHROMIUM_PORT") ? std::getenv("HALVIX_FAKE_CHROMIUM_PORT") : "";
  std::string error;
  if (port.empty() || !chromium::start(std::stoi(port), error)) {
    log("chromium-failed " + (port.empty() ? std::string("no HALVIX_FAKE_CHROMIUM_PORT") : error));
    return false;
  }
  chromium::call("Runtime.addBinding", {{"name", "halvixFakePost"}});
  chromium::call("Page.addScriptToEvaluateOnNewDocument", {{"source", kWebviewShim}});
  main_frame =
      chromium::call("Page.getFrameTree", nlohmann::json::object())["frameTree"]["frame"].value(
          "id", "");
  expected_document.clear();
  log("chromium-attached");
  return true;
}

// ExecuteScript as the runtime runs it: the script's value as JSON text, "null" where it has
// none (undefined, a cycle, a function, a thrown exception). Answered on a later tick.
using Executed = std::function<void(HRESULT, const std::string&)>;
std::vector<std::pair<int, Executed>> executions;

void execute_script(const std::string& script, Executed done) {
  const std::string expression = "(() => { const text = JSON.stringify((0, eval)(" +
                                 nlohmann::json(script).dump() +
                                 ")); return text === undefined ? 'null' : text; })()";
  executions.emplace_back(
      chromium::request("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}),
      std::move(done));
}

void finish_executions() {
  std::vector<std::pair<Executed, nlohmann::json>> finished;
  for (auto at = executions.begin(); at != executions.end();) {
    nlohmann::json answer;
    if (chromium::take(at->first, answer)) {
      finished.emplace_back(std::move(at->second), std::move(answer));
      at = executions.erase(at);
    } else {
      ++at;
    }
  }
  for (const auto& [done, answer] : finished) {
    if (answer.contains("exceptionDetails")) {
      log("script-exception " + answer["exceptionDetails"].value("text", "") + " " +
          answer["exceptionDetails"]
              .value("exception", nlohmann::json::object())
              .value("description", ""));
    }
    const nlohmann::json& value = answer.contains("result") ? answer["result"] : answer;
    done(answer.contains("error") ? E_FAIL : S_OK,
         value.value("value", nlohmann::json()).is_string() ? value["value"].get<std::string>()
                                                            : "null");
  }
}

// The browser's line closed: Chromium ended. The runtime's browser process exit: every script
// still running fails, and the web view goes to its Closed state (process_failed).
bool browser_reported = false;

void browser_gone() {
  if (browser_reported || !chromium::gone()) return;
  browser_reported = true;
  log("chromium-exited");
  for (auto& [id, done] : std::exchange(executions, {})) done(E_FAIL, "null");
  process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
}

// A new environment after the browser's end: a new Chromium behind it.
bool chromium_again() {
  if (!chromium::gone()) return true;
  browser_reported = false;
  source = "about:blank";
  return chromium_start();
}

// The script's steps that ask the page (wait-true, evaluate, screenshot): each asks once and
// is done when the answer came; wait-true asks again until the page says true. 30 s at most.
int shot = 0;                         // the screenshot asked for
bool executing = false;               // an evaluation asked for
std::optional<std::string> executed;  // its JSON text, once it came
unsigned asking = 0;                  // which step asked: a late answer to an old one is dropped
ULONGLONG asking_since = 0;

// A user's click, as the input device gives it: the page sees a real gesture.
bool click(double x, double y, const std::string& what) {
  for (const char* type : {"mousePressed", "mouseReleased"}) {
    chromium::send("Input.dispatchMouseEvent",
                   {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}});
  }
  log("clicked " + what);
  return true;
}

bool page_answered(const std::string& step, const std::string& rest) {
  if (step == "screenshot") {
    if (!shot) shot = chromium::request("Page.captureScreenshot", {{"format", "png"}});
    nlohmann::json answer;
    if (!chromium::take(shot, answer)) return false;
    shot = 0;
    const std::string png = unbase64(answer.value("data", ""));
    std::ofstream(log_folder + "\\" + rest, std::ios::binary) << png;
    log("screenshot " + rest + " bytes=" + std::to_string(png.size()));
    return true;
  }
  if (!executing) {
    executing = true;
    // A click asks where the element's middle is, then presses the mouse there.
    const std::string script =
        step == "click"
            ? "(() => { const r = document.querySelector(" + nlohmann::json(rest).dump() +
                  ").getBoundingClientRect(); return [r.x + r.width / 2, r.y + "
                  "r.height / 2]; })()"
            : rest;
    execute_script(script, [step = asking](HRESULT, const std::string& json) {
      if (step == asking) executed = json;
    });
  }
  if (!executed) return false;
  executing = false;
  const nlohmann::json value = nlohmann::json::parse(*std::exchange(executed, std::nullopt));
  if (step == "click") return value.is_array() && click(value[0], value[1], rest);
  if (step == "evaluate") log("evaluated " + value.dump());
  return step == "evaluate" || value == true;
}

bool page_step(const std::string& step, const std::string& rest, ULONGLONG now) {
  if (!asking_since) asking_since = now;
  if (!page_answered(step, rest)) {
    if (now - asking_since < 30000) return false;
    log("timeout " + step + " " + rest);
  }
  asking_since = 0;
  ++asking;
  shot = 0;
  executing = false;
  executed.reset();
  return true;
}
#endif

// --- settings --------------------------------------------------------------------------------

ICoreWebView2Settings* settings() {
  static auto* vtbl = make_vtbl<ICoreWebView2Settings3Vtbl>([](auto& v) {
#define SETTING(name)                                                    \
  SET(v, put_##name, [](void*, BOOL value) {                             \
    on_ui("settings");                                                   \
    log(std::string("setting " #name " ") + (value ? "true" : "false")); \
    return S_OK;                                                         \
  });                                                                    \
  SET(v, get_##name, [](void*, BOOL* out) {                              \
    *out = TRUE;                                                         \
    return S_OK;                                                         \
  })
    SETTING(IsScriptEnabled);
    SETTING(IsWebMessageEnabled);
    SETTING(AreDefaultScriptDialogsEnabled);
    SETTING(IsStatusBarEnabled);
    SETTING(AreDevToolsEnabled);
    SETTING(AreDefaultContextMenusEnabled);
    SETTING(AreHostObjectsAllowed);
    SETTING(IsZoomControlEnabled);
    SETTING(IsBuiltInErrorPageEnabled);
    SETTING(AreBrowserAcceleratorKeysEnabled);
#undef SETTING
    SET(v, put_UserAgent, [](void*, LPCWSTR agent) {
      log("setting UserAgent " + narrow(agent));
      return S_OK;
    });
  });
  static auto* object = make<ICoreWebView2Settings>(
      vtbl, "Settings",
      {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3});
  return object;
}

// --- the web view ----------------------------------------------------------------------------

void start_script();

// An older runtime answers no ICoreWebView2_22 (script: old-runtime).
bool old_runtime = false;

// The document at `address` shown once halvix let its navigation go on. The fast fake raises the
// rest of the navigation's events at once; Chromium loads it and its own events raise them
// (chromium_events). A reload keeps the address: no SourceChanged, no HistoryChanged.
void show(const std::string& address, bool reload) {
#if HALVIX_FAKE_CHROMIUM
  expected_document = address;
  if (reload) {
    chromium::send("Page.reload", nlohmann::json::object());
  } else {
    chromium::send("Page.navigate", {{"url", address}});
  }
#else
  const bool moved = !reload && address != source;
  source = address;
  if (moved) source_changed(true);
  load_document(address);
  content_loading();
  if (moved) history_changed();
  dom_content_loaded();
  navigation_completed(false, true);
#endif
}

// The web view's settings, source and navigations.
void webview_navigation(ICoreWebView2_22Vtbl& v) {
  SET(v, get_Settings, [](void* self, ICoreWebView2Settings** out) {
    USABLE("get_Settings");
    *out = handed(settings());
    return S_OK;
  });
  SET(v, get_Source, [](void* self, LPWSTR* out) {
    USABLE("get_Source");
    *out = task_string(source);
    return S_OK;
  });
  SET(v, Navigate, [](void* self, LPCWSTR uri) {
    USABLE("Navigate");
    const std::string address = narrow(uri);
    ++navigations;
    log("navigate " + address);
    // Navigations through the API count as the user's, as the runtime has them.
    later([self, address] {
      if (counts()[self].closed) return;  // closed meanwhile: nothing more happens
      if (!navigate_event(false, address, true)) {
        log("navigation " + address + " cancel=1");
        navigation_completed(false, false, kCancelled);
        return;
      }
      show(address, false);
      start_script();
    });
    return S_OK;
  });
  SET(v, Reload, [](void* self) {
    USABLE("Reload");
    log("reload " + source);
    ++reloads;
    // A reload is a navigation too: it starts with its own NavigationStarting.
    later([self] {
      if (counts()[self].closed) return;
      if (!navigate_event(false, source, true)) {
        log("reload " + source + " cancel=1");
        navigation_completed(false, false, kCancelled);
        return;
      }
      show(source, true);
    });
    return S_OK;
  });
}

// What halvix gives the page: messages, document scripts, the request filter.
void webview_page(ICoreWebView2_22Vtbl& v) {
  SET(v, PostWebMessageAsString, [](void* self, LPCWSTR text) {
    USABLE("PostWebMessageAsString");
    ++posted;
    if (in_event) log(std::string("inside-handler PostWebMessageAsString ") + in_event);
    log("posted " + narrow(text));
#if HALVIX_FAKE_CHROMIUM
    chromium::send(
        "Runtime.evaluate",
        {{"expression", "halvixFakeDeliver(" + nlohmann::json(narrow(text)).dump() + ")"}});
#endif
    return S_OK;
  });
  SET(v, PostWebMessageAsJson, [](void* self, LPCWSTR text) {
    USABLE("PostWebMessageAsJson");
    log("posted-json " + narrow(text));
    return S_OK;
  });
  SET(v, ExecuteScript,
      [](void* self, LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) {
        USABLE("ExecuteScript");
        log("execute-script");
        if (done) done->lpVtbl->AddRef(done);
        const auto finish = [done](HRESULT code, const std::string& json) {
          if (!done) return;
          done->lpVtbl->Invoke(done, code, widen(json).c_str());
          done->lpVtbl->Release(done);
        };
#if HALVIX_FAKE_CHROMIUM
        execute_script(narrow(script), finish);
#else
        // No script engine: every script's value is null.
        later([finish] { finish(S_OK, "null"); });
#endif
        return S_OK;
      });
  SET(v, AddScriptToExecuteOnDocumentCreated,
      [](void* self, LPCWSTR script,
         ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
        USABLE("AddScriptToExecuteOnDocumentCreated");
        std::ofstream(log_folder + "\\document-script.js", std::ios::binary) << narrow(script);
        log("document-script added");
        std::wstring identifier = L"script-1";
#if HALVIX_FAKE_CHROMIUM
        identifier = widen(
            chromium::call("Page.addScriptToEvaluateOnNewDocument", {{"source", narrow(script)}})
                .value("identifier", ""));
#endif
        done->lpVtbl->AddRef(done);
        later([done, identifier] {
          done->lpVtbl->Invoke(done, S_OK, identifier.c_str());
          done->lpVtbl->Release(done);
        });
        return S_OK;
      });
  SET(v, AddWebResourceRequestedFilter,
      [](void* self, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
        USABLE("AddWebResourceRequestedFilter");
        log("resource-filter " + narrow(uri) + " context=" + std::to_string(context));
        filters.push_back(narrow(uri));
        return S_OK;
      });
  SET(v, AddWebResourceRequestedFilterWithRequestSourceKinds,
      [](void* self, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
         COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
        USABLE("AddWebResourceRequestedFilterWithRequestSourceKinds");
        log("resource-filter " + narrow(uri) + " context=" + std::to_string(context) +
            " sources=" + std::to_string(static_cast<unsigned>(kinds)));
        filters.push_back(narrow(uri));
        return S_OK;
      });
}

// The events halvix registers for: each handler is kept, as the runtime does.
void webview_events(ICoreWebView2_22Vtbl& v) {
#define EVENT(name, field)                                                          \
  SET(v, add_##name, [](void* self, void* handler, EventRegistrationToken* token) { \
    on_ui("add_" #name);                                                            \
    events.field = static_cast<decltype(events.field)>(handler);                    \
    events.field->lpVtbl->AddRef(events.field); /* kept, as the runtime does */     \
    token->value = 1;                                                               \
    log("handler " #name);                                                          \
    return S_OK;                                                                    \
  })
  EVENT(NavigationStarting, navigation);
  EVENT(FrameNavigationStarting, frame_navigation);
  EVENT(ContentLoading, content_loading);
  EVENT(NewWindowRequested, new_window);
  EVENT(WebMessageReceived, message);
  EVENT(WebResourceRequested, resource);
  EVENT(ProcessFailed, process_failed);
  EVENT(SourceChanged, source_changed);
  EVENT(HistoryChanged, history_changed);
  EVENT(DOMContentLoaded, dom_content_loaded);
  EVENT(NavigationCompleted, navigation_completed);
  EVENT(FrameNavigationCompleted, frame_navigation_completed);
#undef EVENT
}

ICoreWebView2* make_webview() {
  static auto* vtbl = make_vtbl<ICoreWebView2_22Vtbl>([](auto& v) {
    webview_navigation(v);
    webview_page(v);
    webview_events(v);
  });
  if (old_runtime) {
    return make<ICoreWebView2>(vtbl, "WebView", {&IID_ICoreWebView2, &IID_ICoreWebView2_2});
  }
  return make<ICoreWebView2>(vtbl, "WebView",
                             {&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_22});
}

std::string hex_colour(BYTE red, BYTE green, BYTE blue) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", red, green, blue);
  return text;
}

ICoreWebView2Controller* make_controller() {
  static auto* vtbl = make_vtbl<ICoreWebView2Controller2Vtbl>([](auto& v) {
    SET(v, put_DefaultBackgroundColor, [](void* self, COREWEBVIEW2_COLOR colour) {
      USABLE("put_DefaultBackgroundColor");
      log("background " + hex_colour(colour.R, colour.G, colour.B) +
          " alpha=" + std::to_string(colour.A));
      return S_OK;
    });
    SET(v, get_CoreWebView2, [](void* self, ICoreWebView2** out) {
      on_ui("get_CoreWebView2");
      *out = handed(webview);
      return S_OK;
    });
    SET(v, put_IsVisible, [](void* self, BOOL visible) {
      USABLE("put_IsVisible");
      log(std::string("visible ") + (visible ? "true" : "false"));
      return S_OK;
    });
    SET(v, put_Bounds, [](void* self, RECT r) {
      USABLE("put_Bounds");
      log("bounds " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
#if HALVIX_FAKE_CHROMIUM
      chromium::send("Emulation.setDeviceMetricsOverride", {{"width", r.right - r.left},
                                                            {"height", r.bottom - r.top},
                                                            {"deviceScaleFactor", 1},
                                                            {"mobile", false}});
#endif
      return S_OK;
    });
    SET(v, MoveFocus, [](void* self, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
      USABLE("MoveFocus");
      log("move-focus reason=" + std::to_string(static_cast<int>(reason)));
      return S_OK;
    });
    SET(v, NotifyParentWindowPositionChanged, [](void* self) {
      USABLE("NotifyParentWindowPositionChanged");
      return S_OK;
    });
    SET(v, Close, [](void* self) {
      USABLE("Close");
      log("controller-close");
      // The end of the web view: its handlers are let go, no event is raised from here on and
      // every call fails.
      counts()[self].closed = true;
      counts()[webview].closed = true;
      release_handlers();
      return S_OK;
    });
  });
  if (old_runtime) {
    return make<ICoreWebView2Controller>(vtbl, "Controller", {&IID_ICoreWebView2Controller});
  }
  return make<ICoreWebView2Controller>(
      vtbl, "Controller", {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2});
}

// A controller call's answer, at once or held back (script: controller-fail, controller-slow).
struct ControllerAnswer {
  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done = nullptr;
  HRESULT code = S_OK;
};
ControllerAnswer slow_answer;

void answer_controller(ControllerAnswer answer) {
  if (SUCCEEDED(answer.code) && !IsWindow(parent)) answer.code = E_ABORT;
  if (FAILED(answer.code)) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(answer.code));
    log(std::string("controller-refused ") + text);
    answer.done->lpVtbl->Invoke(answer.done, answer.code, nullptr);
  } else {
    webview = make_webview();
    auto* made = make_controller();
    controller = made;
    answer.done->lpVtbl->Invoke(answer.done, S_OK, made);
  }
  answer.done->lpVtbl->Release(answer.done);
}

void CALLBACK slow_answer_due(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (slow_answer.done) answer_controller(std::exchange(slow_answer, {}));
}

ICoreWebView2Environment* make_environment() {
  static auto* response_vtbl = make_vtbl<ICoreWebView2WebResourceResponseVtbl>([](auto&) {});
  static auto* vtbl = make_vtbl<ICoreWebView2EnvironmentVtbl>([](auto& v) {
    SET(v, CreateCoreWebView2Controller,
        [](void*, HWND window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
          on_ui("CreateCoreWebView2Controller");
          parent = window;
          wchar_t title[64] = L"";
          GetWindowTextW(window, title, 64);
          log("controller parent-title=" + narrow(title));
          // What the window painted before there was a web view: its class's brush.
          LOGBRUSH brush{};
          const auto* painted =
              reinterpret_cast<HBRUSH>(GetClassLongPtrW(window, GCLP_HBRBACKGROUND));
          if (GetObjectW(const_cast<HBRUSH>(painted), sizeof brush, &brush) == sizeof brush &&
              brush.lbStyle == BS_SOLID) {
            log("class-brush " + hex_colour(GetRValue(brush.lbColor), GetGValue(brush.lbColor),
                                            GetBValue(brush.lbColor)));
          } else {
            log("class-brush none");
          }
          // As a shortcut set to "Minimized" starts it: the window is minimised before its web
          // view exists.
          if (!steps.empty() && steps.front() == "start-minimised") {
            steps.pop_front();
            ShowWindow(window, SW_SHOWMINNOACTIVE);
            log("start-minimised");
          }
          done->lpVtbl->AddRef(done);
          ControllerAnswer answer{done, S_OK};
          if (!steps.empty() && steps.front().starts_with("controller-fail ")) {
            answer.code = static_cast<HRESULT>(std::stoul(steps.front().substr(16), nullptr, 16));
            steps.pop_front();
          } else if (!steps.empty() && steps.front().starts_with("controller-slow ")) {
            const UINT delay = static_cast<UINT>(std::stoul(steps.front().substr(16)));
            steps.pop_front();
            log("controller-held");
            slow_answer = answer;
            SetTimer(nullptr, 0, delay, slow_answer_due);
            return S_OK;
          }
          later([answer] { answer_controller(answer); });
          return S_OK;
        });
    SET(v, CreateWebResourceResponse,
        [](void*, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
           ICoreWebView2WebResourceResponse** out) {
          on_ui("CreateWebResourceResponse");
          if (content) content->lpVtbl->AddRef(content);
          // halvix's from the start: the fake holds it only once it is put as an answer.
          auto* response =
              counted(new Response{response_vtbl, content, status, narrow(reason), narrow(headers)},
                      "WebResourceResponse", {&IID_ICoreWebView2WebResourceResponse});
          counts()[response].own = 0;
          *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(response);
          return S_OK;
        });
  });
  return make<ICoreWebView2Environment>(vtbl, "Environment", {&IID_ICoreWebView2Environment});
}

// The next environment call is answered only as the process ends (script: environment-late).
bool late_environment = false;
ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* late_handler = nullptr;

// --- the window manager ----------------------------------------------------------------------

// halvix.exe's calls of DwmSetWindowAttribute come here first (its import slot is pointed at
// this), so that the log shows each attribute it sets, and whether the window was shown yet.
using SetWindowAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
SetWindowAttribute system_set_window_attribute = nullptr;

HRESULT WINAPI set_window_attribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
  std::string shown = IsWindowVisible(window) ? "1" : "0";
  if (size == sizeof(BOOL)) {
    log("window-attribute " + std::to_string(attribute) +
        " value=" + std::to_string(*static_cast<const BOOL*>(value)) + " shown=" + shown);
  } else {
    log("window-attribute " + std::to_string(attribute) + " size=" + std::to_string(size));
  }
  return system_set_window_attribute(window, attribute, value, size);
}

// Points halvix.exe's import slot of `function` (of `dll`) at `replacement`; the system's own
// function, or null when halvix does not import it.
void* replace_import(const char* dll, const char* function, void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!imports.VirtualAddress) return nullptr;
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       entry->Name; ++entry) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::string(reinterpret_cast<const char*>(name->Name)) != function) continue;
      DWORD old = 0;
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
      auto* original = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      return original;
    }
  }
  return nullptr;
}

// Wine keeps no taskbar identifier to read back: halvix's call is logged instead.
using SetAppId = HRESULT(WINAPI*)(PCWSTR);
SetAppId system_set_app_id = nullptr;

HRESULT WINAPI set_app_id(PCWSTR id) {
  log("app-id " + narrow(id));
  return system_set_app_id ? system_set_app_id(id) : S_OK;
}

// A frame redrawn at once (SWP_FRAMECHANGED): Windows 10 repaints a title bar only so, or at the
// next activation.
using SetPosition = BOOL(WINAPI*)(HWND, HWND, int, int, int, int, UINT);
SetPosition system_set_position = nullptr;

BOOL WINAPI set_position(HWND window, HWND after, int x, int y, int width, int height, UINT flags) {
  if (flags & SWP_FRAMECHANGED) log("frame-changed");
  return system_set_position(window, after, x, y, width, height, flags);
}

void watch_window_attributes() {
  system_set_position = reinterpret_cast<SetPosition>(
      replace_import("user32.dll", "SetWindowPos", reinterpret_cast<void*>(&set_position)));
  system_set_window_attribute = reinterpret_cast<SetWindowAttribute>(replace_import(
      "dwmapi.dll", "DwmSetWindowAttribute", reinterpret_cast<void*>(&set_window_attribute)));
  system_set_app_id = reinterpret_cast<SetAppId>(
      replace_import("shell32.dll", "SetCurrentProcessExplicitAppUserModelID",
                     reinterpret_cast<void*>(&set_app_id)));
}

// --- the script ------------------------------------------------------------------------------

ULONGLONG waiting_since = 0;
ULONGLONG sleep_until = 0;

std::string word(std::istringstream& in) {
  std::string w;
  in >> w;
  return w;
}

// Runs steps until one has to wait; called from the timer, on the UI thread.
void run_steps() {
  while (!steps.empty()) {
    const ULONGLONG now = GetTickCount64();
    if (sleep_until && now < sleep_until) return;
    sleep_until = 0;
    std::istringstream in(steps.front());
    const std::string step = word(in);
    if (step == "wait-posted" || step == "wait-navigations" || step == "wait-reloads" ||
        step == "wait-environments") {
      const std::size_t count = std::stoul(word(in));
      const std::size_t done = step == "wait-posted"        ? posted
                               : step == "wait-navigations" ? navigations
                               : step == "wait-reloads"     ? reloads
                                                            : environments;
      if (done < count) {
        if (!waiting_since) waiting_since = now;
        if (now - waiting_since < 30000) return;
        log("timeout " + steps.front());
      }
      waiting_since = 0;
    } else if (step == "sleep") {
      sleep_until = now + std::stoul(word(in));
      steps.pop_front();
      continue;
    } else if (step == "resource") {
      resource(word(in));
    } else if (step == "message" || step == "message-json") {
      const std::string from = word(in);
      std::string text;
      std::getline(in >> std::ws, text);
      message(from, text, step == "message");
    } else if (step == "environment-late") {
      late_environment = true;
    } else if (step == "navigate" || step == "frame") {
      const std::string uri = word(in);
      const bool user = word(in) == "user";
      const bool go = navigate_event(step == "frame", uri, user);
      log(step == "navigate" ? "navigation " + uri + " cancel=" + (go ? "0" : "1")
                             : "frame " + uri + " cancel=" + (go ? "0" : "1"));
      if (!go) navigation_completed(step == "frame", false, kCancelled);
    } else if (step == "new-window") {
      const std::string uri = word(in);
      new_window(uri, word(in) == "user");
    } else if (step == "process-failed") {
      const std::string kind = word(in);
      log("process-failed " + kind);
      process_failed(kind == "browser" ? COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED
                     : kind == "unresponsive"
                         ? COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE
                         : COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
#if HALVIX_FAKE_CHROMIUM
    } else if (step == "crash-renderer") {
      log("crash-renderer");
      chromium::send("Page.crash", nlohmann::json::object());
    } else if (step == "wait-true" || step == "evaluate" || step == "screenshot" ||
               step == "click") {
      std::string rest;
      std::getline(in >> std::ws, rest);
      if (!page_step(step, rest, now)) return;
#endif
    } else if (step == "end") {
      log("script-end");
    } else if (step == "close") {
      log("close");
      PostMessageW(parent, WM_CLOSE, 0, 0);
    } else if (step == "minimise" || step == "restore") {
      log(step);
      ShowWindow(parent, step == "minimise" ? SW_MINIMIZE : SW_RESTORE);
    }
    steps.pop_front();
  }
}

void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
  if (in_event) {
    log(std::string("nested-loop ") + in_event);
    return;
  }
  while (!tasks.empty()) {
    auto task = std::move(tasks.front());
    tasks.pop_front();
    task();
  }
#if HALVIX_FAKE_CHROMIUM
  chromium_events();
  finish_executions();
  browser_gone();
#endif
  if (script_started) run_steps();
}

void start_script() {
  if (script_started) return;
  script_started = true;
  log("script-start");
}

std::string environment_variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  if (environment) {
    // The browser process "exited": halvix makes its runtime again.
    on_ui("CreateCoreWebView2EnvironmentWithOptions");
    log("environment-again user-data=" + narrow(user_data_folder));
    ++environments;
    filters.clear();  // the new web view's are its own
#if HALVIX_FAKE_CHROMIUM
    if (!chromium_again()) return E_FAIL;
#endif
    done->lpVtbl->AddRef(done);
    if (late_environment) {
      // Answered only as the process ends, long after halvix stopped waiting.
      late_handler = done;
      log("environment-held");
      return S_OK;
    }
    environment = make_environment();
    later([done] {
      done->lpVtbl->Invoke(done, S_OK, environment);
      done->lpVtbl->Release(done);
    });
    return S_OK;
  }
  log_path = environment_variable("HALVIX_FAKE_WEBVIEW_LOG");
  log_folder = log_path.substr(0, log_path.find_last_of("\\/"));
  ui_thread = GetCurrentThreadId();
  watch_window_attributes();
  APTTYPE apartment{};
  APTTYPEQUALIFIER qualifier{};
  const bool sta = SUCCEEDED(CoGetApartmentType(&apartment, &qualifier)) &&
                   (apartment == APTTYPE_STA || apartment == APTTYPE_MAINSTA);
  log(std::string("environment browser-folder=") + (browser_folder ? narrow(browser_folder) : "") +
      " user-data=" + narrow(user_data_folder) + " options=" + (options ? "given" : "none") +
      " apartment=" + (sta ? "sta" : "other"));
  std::ifstream script(environment_variable("HALVIX_FAKE_WEBVIEW_SCRIPT"));
  for (std::string line; std::getline(script, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') steps.push_back(line);
  }
  if (!steps.empty() && steps.front() == "old-runtime") {
    steps.pop_front();
    old_runtime = true;
  }
  if (!steps.empty() && steps.front().starts_with("environment fail ")) {
    const auto code = static_cast<HRESULT>(std::stoul(steps.front().substr(17), nullptr, 16));
    log("environment-refused");
    return code;
  }
#if HALVIX_FAKE_CHROMIUM
  if (!chromium_start()) return E_FAIL;
#endif
  environment = make_environment();
  SetTimer(nullptr, 0, 10, tick);
  done->lpVtbl->AddRef(done);
  later([done] {
    done->lpVtbl->Invoke(done, S_OK, environment);
    done->lpVtbl->Release(done);
  });
  return S_OK;
}

// As the process ends: the environment answer that was held (the runtime may call a handler
// after the caller has given up on it), then every reference that halvix still holds.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_DETACH || log_path.empty()) return TRUE;
  if (slow_answer.done) {
    log("controller-late-answer");
    answer_controller(std::exchange(slow_answer, {}));
  }
  if (late_handler) {
    environment = make_environment();
    log("environment-late-answer");
    late_handler->lpVtbl->Invoke(late_handler, S_OK, environment);
    late_handler->lpVtbl->Release(late_handler);
    drop(environment);
  }
  report_references();
  log("references-checked");
  return TRUE;
}
