#include "shell/gtk/runtime.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>

#include "shell/gtk/automation.hpp"
#include "shell/gtk/web_view_settings.hpp"
#include "shell/gtk/window_visibility.hpp"
#include "shell/navigation.hpp"
#include "shell/opener.hpp"
#include "shell/origin.hpp"
#include "shell/version.hpp"

namespace halvix::shell::detail {

namespace {

using nlohmann::json;

// Our origin's scheme, registered with the web context.
const std::string kScheme(kOrigin.substr(0, kOrigin.find(':')));

struct SchemeResponse {
  GBytes* body;
  const char* content_type;
  int status;
};

void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(response.body);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(response.body)));
  webkit_uri_scheme_response_set_status(reply, response.status, nullptr);
  webkit_uri_scheme_response_set_content_type(reply, response.content_type);
  // Module scripts load in CORS mode, so every answer names our origin; once headers are set
  // WebKit takes the content type from them too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.content_type);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kOrigin).c_str());
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(response.body);
}

void serve_error(WebKitURISchemeRequest* request, int status, const char* text) {
  finish(request, {g_bytes_new(text, std::strlen(text)), "text/plain", status});
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* runtime = static_cast<GtkRuntime*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = is_local_url(uri) ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr;
  std::string path = parsed ? g_uri_get_path(parsed) : "";
  if (parsed) g_uri_unref(parsed);
  if (!parsed) return serve_error(request, 404, "not found");

  const Asset* asset = find_asset(runtime->config.assets, path);
  if (!asset) return serve_error(request, 404, "not found");
  auto bytes = decompress(*asset);
  if (!bytes) {
    std::cerr << "halvix: the embedded file " << asset->path << " does not decode\n";
    return serve_error(request, 500, "corrupt embedded file");
  }
  auto* owned = new std::string(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  // The table's content types are literals that live as long as the program.
  finish(request, {body, asset->content_type.data(), 200});
}

std::string current_uri(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri ? uri : "";
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* window = static_cast<Window*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value) || !window->view) return;
  gchar* text = jsc_value_to_string(value);
  std::string request = text ? text : "";
  g_free(text);
  window->runtime->on_request(window->config.label, current_uri(window->view), request);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* window = static_cast<Window*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string current = current_uri(view);
  // WebKitGTK 4.1 cannot tell a frame's navigation from the top frame's: both are judged as the
  // top frame's, which is the stricter rule.
  Navigation asked;
  asked.url = url;
  asked.kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::new_window
                                                                     : NavigationKind::top_frame;
  asked.current = current;
  asked.link_clicked =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  asked.modifier =
      (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
  asked.allowed = window->allowed_navigation;
  switch (decide_navigation(asked)) {
    case Verdict::load:
      return FALSE;
    case Verdict::load_asked:
      window->allowed_navigation.clear();
      return FALSE;
    case Verdict::load_at_root:
      webkit_policy_decision_ignore(decision);
      webkit_web_view_load_uri(view, with_root_path(url).c_str());
      return TRUE;
    case Verdict::cancel:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case Verdict::to_opener:
      webkit_policy_decision_ignore(decision);
      window->runtime->open_outward(url);
      return TRUE;
  }
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document starts with no listeners; the old document's handlers are gone with it.
  if (event == WEBKIT_LOAD_COMMITTED) {
    auto* window = static_cast<Window*>(data);
    window->runtime->listeners.forget_window(window->config.label);
  }
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* window = static_cast<Window*>(data);
  if (window->runtime->closing || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // A crashed page would leave the window blank for good: start it afresh, at most once every
  // few seconds so that a page that crashes on load does not spin.
  const gint64 now = g_get_monotonic_time();
  std::cerr << "halvix: the page's web process ended (" << static_cast<int>(reason) << ")\n";
  if (now - window->last_restart < 5 * G_USEC_PER_SEC) return;
  window->last_restart = now;
  window->runtime->listeners.forget_window(window->config.label);
  webkit_web_view_load_uri(view, local_url(window->config.url).c_str());
}

// A WebDriver session drives the first window; closing the session's view closes the window.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* runtime = static_cast<GtkRuntime*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, runtime->config.identity.product_name.c_str());
  const auto version = version_numbers(runtime->config.identity.version);
  webkit_application_info_set_version(info, version[0], version[1], version[2]);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                     auto* runtime = static_cast<GtkRuntime*>(data);
                     for (auto& window : runtime->windows) {
                       if (window->view) return window->view;
                     }
                     return nullptr;
                   }),
                   runtime);
}

// No handler of ours runs for the window's objects from here on. The web view and its content
// manager may live on in WebKit's hands a little after the window has gone.
void disconnect(Window& window) {
  if (window.view) {
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(window.view),
                                         &window);
    g_signal_handlers_disconnect_by_data(window.view, &window);
    if (window.widget) g_signal_handlers_disconnect_by_data(window.view, window.widget);
  }
  if (window.widget) g_signal_handlers_disconnect_by_data(window.widget, &window);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  window->runtime->closing = true;
  disconnect(*window);
  window->widget = nullptr;
  window->view = nullptr;
  if (--window->runtime->open_windows == 0) gtk_main_quit();
}

// Raises one bridge DOM event in the page. The detail goes over as a call argument rather than a
// literal inside a generated script, so the web process does not parse and compile a new script
// of the whole sample (tens of kilobytes) every time.
constexpr const char* kRaiseBody =
    "window.__halvixBridge&&window.__halvixBridge.raise(type,detail);";

void raise_in_page(WebKitWebView* view, const char* dom_event, const std::string& detail) {
  if (!g_utf8_validate(detail.data(), static_cast<gssize>(detail.size()), nullptr)) {
    // A GVariant string must be UTF-8; the script form replaces the bad bytes instead.
    const auto script = dispatch_script(dom_event, detail);
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                        kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
    return;
  }
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "type", g_variant_new_string(dom_event));
  g_variant_builder_add(&args, "{sv}", "detail", g_variant_new_string(detail.c_str()));
  // WebKit reads the arguments without taking the floating reference, so a variant handed over
  // as built is never freed: every sample's text stayed in the UI process for good (about 20 MB
  // an hour). Hold the reference here and drop it once the call has copied what it needs.
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
  webkit_web_view_call_async_javascript_function(view, kRaiseBody, -1, arguments, kBridgeWorld,
                                                 nullptr, nullptr, nullptr, nullptr);
  g_variant_unref(arguments);
}

}  // namespace

// Runs `work` on the main loop. g_idle_add_full is safe from any thread and, unlike
// g_main_context_invoke, never runs the work on the calling thread.
void GtkRuntime::post(std::function<void()> work) {
  using Work = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
}

Window* GtkRuntime::find_window(std::string_view label) {
  for (auto& window : windows) {
    if (window->config.label == label && window->view) return window.get();
  }
  return nullptr;
}

std::string GtkRuntime::document_url(std::string_view label) {
  Window* window = find_window(label);
  return window ? current_uri(window->view) : "";
}

void GtkRuntime::raise(std::string_view label, const char* dom_event, const std::string& detail) {
  if (Window* window = find_window(label)) raise_in_page(window->view, dom_event, detail);
}

void GtkRuntime::close_all(int code) {
  exit_code = code;
  closing = true;
  for (auto& window : windows) {
    if (window->widget) gtk_widget_destroy(window->widget);
  }
}

void GtkRuntime::release() {
  for (auto& window : windows) {
    GtkWidget* widget = window->widget;
    disconnect(*window);
    window->widget = nullptr;
    window->view = nullptr;
    if (widget) gtk_widget_destroy(widget);
  }
  open_windows = 0;
  // Work still queued for the loop holds the runtime: run now, it finds the application closing
  // and does nothing, and is freed. Bounded, so that a toolkit source that keeps itself ready
  // cannot hold up the end.
  for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) {
    g_main_context_iteration(nullptr, FALSE);
  }
  if (context) {
    g_signal_handlers_disconnect_by_data(context, this);
    g_object_unref(context);
    context = nullptr;
  }
}

void GtkRuntime::load_url(const std::string& label, const std::string& url) {
  if (Window* window = find_window(label)) {
    window->allowed_navigation = url;
    webkit_web_view_load_uri(window->view, url.c_str());
  }
}

std::vector<std::string> GtkRuntime::window_labels() {
  std::vector<std::string> labels;
  for (auto& window : windows) {
    if (window->view) labels.push_back(window->config.label);
  }
  return labels;
}

std::optional<WindowFacts> GtkRuntime::window_facts(const std::string& label) {
  Window* window = find_window(label);
  if (!window) return std::nullopt;
  GtkWindow* gw = GTK_WINDOW(window->widget);
  GdkWindow* gdk = gtk_widget_get_window(window->widget);
  const int scale = gtk_widget_get_scale_factor(window->widget);
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  WindowFacts facts;
  const char* title = gtk_window_get_title(gw);
  facts.title = title ? title : "";
  GtkAllocation area;
  gtk_widget_get_allocation(GTK_WIDGET(window->view), &area);
  facts.inner_width = area.width * scale;
  facts.inner_height = area.height * scale;
  GdkRectangle frame{0, 0, 0, 0};
  if (gdk) gdk_window_get_frame_extents(gdk, &frame);
  if (!gdk) gtk_window_get_size(gw, &frame.width, &frame.height);
  facts.outer_width = frame.width * scale;
  facts.outer_height = frame.height * scale;
  facts.scale_factor = scale;
  facts.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  facts.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  facts.focused = gtk_window_is_active(gw);
  facts.visible = gtk_widget_get_visible(window->widget);
  facts.resizable = gtk_window_get_resizable(gw);
  return facts;
}

void GtkRuntime::run_loop() { gtk_main(); }

Status GtkRuntime::create_window(const WindowConfig& wc) {
  // Listed at once, so that release() finds whatever a failure below leaves half made.
  Window* window = windows.emplace_back(std::make_unique<Window>()).get();
  window->runtime = this;
  window->config = wc;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge exists only in an isolated world of our own origin's top frame: neither a
  // remote page nor a frame of another origin can see or call it.
  const std::string pattern = local_url("*");
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  if (!webkit_user_content_manager_register_script_message_handler_in_world(content, kBridgeHandler,
                                                                            kBridgeWorld)) {
    g_object_unref(content);
    return Status::failure("cannot register the page bridge");
  }
  g_signal_connect(content, "script-message-received::halvix", G_CALLBACK(on_script_message),
                   window);

  WebKitSettings* settings = new_web_settings(!wc.javascript_disabled, wc.devtools);
  if (wc.user_agent) webkit_settings_set_user_agent(settings, wc.user_agent->c_str());

  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
      settings, "is-controlled-by-automation", config.allow_automation, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  if (!view) return Status::failure("cannot create the web view");
  window->view = view;
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), window);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), window);

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window->widget = widget;
  GtkWindow* gw = GTK_WINDOW(widget);
  gtk_window_set_title(gw, wc.title.c_str());
  gtk_window_set_default_size(gw, wc.width, wc.height);
  gtk_window_set_resizable(gw, wc.resizable);
  gtk_window_set_decorated(gw, wc.decorations);
  gtk_window_set_deletable(gw, wc.closable);
  gtk_window_set_keep_above(gw, wc.always_on_top);
  gtk_window_set_keep_below(gw, wc.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(gw, wc.skip_taskbar);
  gtk_window_set_accept_focus(gw, wc.focusable);
  gtk_window_set_focus_on_map(gw, wc.focus);
  if (wc.center) gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
  if (wc.min_width || wc.min_height || wc.max_width || wc.max_height) {
    GdkGeometry hints{};
    int mask = 0;
    if (wc.min_width || wc.min_height) {
      hints.min_width = wc.min_width.value_or(0);
      hints.min_height = wc.min_height.value_or(0);
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (wc.max_width || wc.max_height) {
      hints.max_width = wc.max_width.value_or(G_MAXSHORT);
      hints.max_height = wc.max_height.value_or(G_MAXSHORT);
      mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(gw, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  }
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), window);
  watch_window_visibility(widget, [runtime = this, label = wc.label](bool visible) {
    runtime->deliver(kWindowVisibilityEvent, &label,
                     visible ? R"({"visible":true})" : R"({"visible":false})");
  });
  if (config.allow_automation) {
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), widget);
  }

  webkit_web_view_load_uri(view, local_url(wc.url).c_str());
  if (wc.maximized) gtk_window_maximize(gw);
  if (wc.fullscreen) gtk_window_fullscreen(gw);
  if (wc.visible) gtk_widget_show_all(widget);
  ++open_windows;
  return Status::success();
}

Status GtkRuntime::build() {
  prepare_engine_environment();
  if (!gtk_init_check(nullptr, nullptr)) {
    return Status::failure("cannot open a display: the windowing system could not be initialised");
  }
  // The desktop finds our .desktop entry by this name (Wayland app id, X11 WM_CLASS).
  if (!config.identity.identifier.empty()) {
    g_set_prgname(config.identity.identifier.c_str());
    gdk_set_program_class(config.identity.identifier.c_str());
  }
  static bool named = false;  // GLib takes the application name once per process
  if (!named && !config.identity.product_name.empty()) {
    g_set_application_name(config.identity.product_name.c_str());
    named = true;
  }
  if (const auto& icon = config.default_window_icon;
      icon && icon->rgba.size() == static_cast<std::size_t>(icon->width) * icon->height * 4) {
    GBytes* bytes = g_bytes_new_static(icon->rgba.data(), icon->rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon->width,
                                                  icon->height, icon->width * 4);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }

  context = new_web_context();
  webkit_web_context_register_uri_scheme(context, kScheme.c_str(), on_scheme_request, this,
                                         nullptr);
  // Local: no remote page may load our files.
  webkit_security_manager_register_uri_scheme_as_local(
      webkit_web_context_get_security_manager(context), kScheme.c_str());
  webkit_web_context_set_automation_allowed(context, config.allow_automation);
  if (config.allow_automation) {
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  start_commands();

  for (const auto& wc : config.windows) {
    if (!wc.create) continue;
    if (auto status = create_window(wc); !status.ok()) {
      return Status::failure("Failed to setup app: " + status.error);
    }
  }
  if (config.allow_automation) allow_driven_navigation(*this);
  return run_setup();
}

}  // namespace halvix::shell::detail

namespace halvix::shell::detail {

std::shared_ptr<Runtime> make_runtime() { return std::make_shared<GtkRuntime>(); }

}  // namespace halvix::shell::detail
