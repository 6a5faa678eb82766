/*
 * Brings up GTK and WebKitGTK, serves the embedded page files under our own scheme, and runs
 * posted work on the GLib main loop. start() comes first: it prepares the environment, opens the
 * display and builds the web context. A request for our scheme then reaches on_scheme_request,
 * which wraps the answer of serve() in a WebKit response. When automation is allowed, a driver
 * session is given the view of the first window. release() detaches the handlers and gives the
 * context back.
 */
#include "shell/gtk/runtime.hpp"

#include <functional>
#include <string>

#include "shell/gtk/automation.hpp"
#include "shell/gtk/web_view_settings.hpp"
#include "shell/origin.hpp"
#include "shell/serve.hpp"
#include "shell/version.hpp"

namespace halvix::shell::detail {

namespace {

// Our origin's scheme, registered with the web context.
const std::string kScheme(kOrigin.substr(0, kOrigin.find(':')));

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* runtime = static_cast<GtkRuntime*>(data);
  PageResponse response =
      serve(runtime->config().assets, webkit_uri_scheme_request_get_uri(request));
  // WebKit may read the stream after this function has returned, so the body moves to the heap.
  // The GBytes owns it and deletes the string when its last reference goes.
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(reply, response.status,
                                        std::string(response.reason).c_str());
  webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
  // Once headers are set WebKit takes the content type from them too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers()) {
    soup_message_headers_append(headers, std::string(name).c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
  // The request, the response and the stream hold their own references by now, so dropping ours
  // does not cut the answer short.
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A WebDriver session drives the first window; closing the session's view closes the window.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* runtime = static_cast<GtkRuntime*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, runtime->config().identity.product_name.c_str());
  const auto version = version_numbers(runtime->config().identity.version);
  webkit_application_info_set_version(info, version[0], version[1], version[2]);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(
      session, "create-web-view",
      G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
        auto* runtime = static_cast<GtkRuntime*>(data);
        const auto labels = runtime->window_labels();
        // The session drives a view that already exists; without a window there is none to hand
        // over.
        if (labels.empty()) return nullptr;
        // The cast relies on new_window making nothing but GtkWebWindow objects.
        return static_cast<GtkWebWindow*>(runtime->find_window(labels.front()))->view();
      }),
      runtime);
}

void set_default_icon(const std::optional<Icon>& icon) {
  // GdkPixbuf trusts the given dimensions, so a buffer of another size is ignored: a 32 by 32 icon
  // needs 32 * 32 * 4 = 4096 bytes. The cast makes the multiplication run in size_t, not int.
  if (!icon || icon->rgba.size() != static_cast<std::size_t>(icon->width) * icon->height * 4) {
    return;
  }
  // The pixels are not copied, so they must stay in memory for as long as the icon is in use.
  GBytes* bytes = g_bytes_new_static(icon->rgba.data(), icon->rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon->width,
                                                icon->height, icon->width * 4);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(bytes);
}

}  // namespace

Status GtkRuntime::start() {
  // The environment must be set before GTK and WebKit start threads and processes, which read or
  // inherit it.
  prepare_engine_environment();
  if (!gtk_init_check(nullptr, nullptr)) {
    return Status::failure("cannot open a display: the windowing system could not be initialised");
  }
  const Identity& identity = config().identity;
  // The desktop finds our .desktop entry by this name (Wayland app id, X11 WM_CLASS).
  if (!identity.identifier.empty()) {
    g_set_prgname(identity.identifier.c_str());
    // gtk_init_check sets a default class, so ours must come after it, and before the first window
    // is made.
    gdk_set_program_class(identity.identifier.c_str());
  }
  static bool named = false;  // GLib takes the application name once per process
  if (!named && !identity.product_name.empty()) {
    g_set_application_name(identity.product_name.c_str());
    named = true;
  }
  set_default_icon(config().default_window_icon);

  context_ = new_web_context();
  webkit_web_context_register_uri_scheme(context_, kScheme.c_str(), on_scheme_request, this,
                                         nullptr);
  // Local: no remote page may load our files.
  webkit_security_manager_register_uri_scheme_as_local(
      webkit_web_context_get_security_manager(context_), kScheme.c_str());
  webkit_web_context_set_automation_allowed(context_, config().allow_automation);
  if (config().allow_automation) {
    // Passing this as the data lets release() find the handler and disconnect it.
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return Status::success();
}

std::unique_ptr<Window> GtkRuntime::new_window(const WindowConfig& config) {
  return std::make_unique<GtkWebWindow>(*this, config);
}

void GtkRuntime::windows_made() {
  // The windows must exist by now, because allow_driven_navigation looks up the first label.
  if (config().allow_automation) allow_driven_navigation(*this);
}

void GtkRuntime::run_loop() { gtk_main(); }

// gtk_main_quit takes no exit code, so the argument is unused here.
void GtkRuntime::quit_loop(int) { gtk_main_quit(); }

// Runs `work` on the main loop. g_idle_add_full is safe from any thread and, unlike
// g_main_context_invoke, never runs the work on the calling thread.
void GtkRuntime::post(std::function<void()> work) {
  using Work = std::function<void()>;
  // The default priority keeps posted work from waiting behind redraws, as idle priority would.
  // The heap copy is deleted by the destroy function, even if the source is removed before it
  // runs.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        // Removing the source makes the work run once.
        return G_SOURCE_REMOVE;
      },
      new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
}

bool GtkRuntime::run_queued() {
  // Never blocks: false means that nothing was waiting, so a caller can repeat the call until the
  // queue is empty.
  if (!g_main_context_pending(nullptr)) return false;
  g_main_context_iteration(nullptr, FALSE);
  return true;
}

void GtkRuntime::release() {
  // Covers a start() that failed before the context was made, and a second release().
  if (!context_) return;
  // Someone else may still hold the context after our unref, so the handlers go first; otherwise a
  // late signal would reach a runtime that is gone.
  g_signal_handlers_disconnect_by_data(context_, this);
  g_object_unref(context_);
  context_ = nullptr;
}

std::shared_ptr<Runtime> make_runtime() { return std::make_shared<GtkRuntime>(); }

}  // namespace halvix::shell::detail
