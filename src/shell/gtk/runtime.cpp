#include "shell/gtk/runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>

#include "shell/capabilities.hpp"
#include "shell/gtk/automation.hpp"
#include "shell/gtk/web_view_settings.hpp"
#include "shell/gtk/window_visibility.hpp"
#include "shell/opener.hpp"

namespace halvix::shell::detail {

namespace {

using nlohmann::json;

constexpr const char* kScheme = "halvix";
constexpr const char* kAllowOrigin = "halvix://localhost";
constexpr const char* kHost = "localhost";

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
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kAllowOrigin);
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
  auto* runtime = static_cast<Runtime*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  const bool our_host = parsed && g_strcmp0(g_uri_get_host(parsed), kHost) == 0;
  std::string path = parsed ? g_uri_get_path(parsed) : "";
  if (parsed) g_uri_unref(parsed);
  if (!our_host) return serve_error(request, 404, "not found");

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

bool view_shows_our_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && is_local_url(uri);
}

std::string scheme_of(std::string_view url) {
  std::string scheme(url.substr(0, std::min(url.find(':'), url.size())));
  for (char& c : scheme) c = g_ascii_tolower(c);
  return scheme;
}

struct WindowRef {
  Runtime* runtime;
  Window* window;
};

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  std::string request = text ? text : "";
  g_free(text);
  ref->runtime->on_request(*ref->window, request);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto outward = [&] {
    for (auto& plugin : ref->runtime->plugins) {
      if (plugin->open_link(url, ref->runtime->config)) return;
    }
  };

  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // There is one window: a new-window request either leaves for the desktop or goes nowhere.
    webkit_policy_decision_ignore(decision);
    outward();
    return TRUE;
  }
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  if ((modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) && is_outward_link(url)) {
    webkit_policy_decision_ignore(decision);
    outward();
    return TRUE;
  }
  if (scheme_of(url) == kScheme) return FALSE;
  if (ref->window->allowed_navigation == url) {
    ref->window->allowed_navigation.clear();
    return FALSE;
  }
  // While our page (or nothing yet) is shown, nothing it starts may load another origin: WebKitGTK
  // cannot tell an iframe's navigation from the top frame's here, and a foreign frame must not
  // sit inside our page. Clicked outward links go to the desktop instead.
  const char* current = webkit_web_view_get_uri(view);
  if (!current || !*current || is_local_url(current) ||
      std::string_view(current) == "about:blank") {
    webkit_policy_decision_ignore(decision);
    if (webkit_navigation_action_get_navigation_type(action) ==
        WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
      outward();
    }
    return TRUE;
  }
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document starts with no listeners; the old document's handlers are gone with it.
  if (event == WEBKIT_LOAD_COMMITTED) {
    auto* ref = static_cast<WindowRef*>(data);
    ref->runtime->listeners.forget_window(ref->window->config.label);
  }
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  if (ref->runtime->closing || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // A crashed page would leave the window blank for good: start it afresh, at most once every
  // few seconds so that a page that crashes on load does not spin.
  const gint64 now = g_get_monotonic_time();
  std::cerr << "halvix: the page's web process ended (" << static_cast<int>(reason) << ")\n";
  if (now - ref->window->last_restart < 5 * G_USEC_PER_SEC) return;
  ref->window->last_restart = now;
  ref->runtime->listeners.forget_window(ref->window->config.label);
  const std::string start = std::string(kAllowOrigin) + "/" + ref->window->config.url;
  webkit_web_view_load_uri(view, start.c_str());
}

// A WebDriver session drives the first window; closing the session's view closes the window.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* runtime = static_cast<Runtime*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, runtime->config.identity.product_name.c_str());
  guint64 version[3] = {0, 0, 0};
  std::sscanf(runtime->config.identity.version.c_str(), "%lu.%lu.%lu", &version[0], &version[1],
              &version[2]);
  webkit_application_info_set_version(info, version[0], version[1], version[2]);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                     auto* runtime = static_cast<Runtime*>(data);
                     for (auto& window : runtime->windows) {
                       if (window->view) return window->view;
                     }
                     return nullptr;
                   }),
                   runtime);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* ref = static_cast<WindowRef*>(data);
  ref->runtime->closing = true;
  ref->window->widget = nullptr;
  ref->window->view = nullptr;
  if (--ref->runtime->open_windows == 0) gtk_main_quit();
}

// Runs `work` on the main loop. g_idle_add_full is safe from any thread and, unlike
// g_main_context_invoke, never runs the work on the calling thread.
void post_to_main(std::function<void()> work) {
  using Work = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
}

Status queue_emit(const std::shared_ptr<Runtime>& runtime, std::optional<std::string> target,
                  std::string_view event, const std::string& payload) {
  if (!runtime) return Status::failure("no application");
  if (runtime->closing) return Status::failure("the application is shutting down");
  if (!valid_event_name(event)) return Status::failure("invalid event name");
  // Checked here, on the caller's thread, so that the page never receives text it cannot parse.
  if (!json::accept(payload)) return Status::failure("payload is not JSON");
  post_to_main([runtime, event = std::string(event), target = std::move(target), payload] {
    runtime->deliver(event, target ? &*target : nullptr, payload);
  });
  return Status::success();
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
  webkit_web_view_call_async_javascript_function(view, kRaiseBody, -1, g_variant_builder_end(&args),
                                                 kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

Window* Runtime::find_window(std::string_view label) {
  for (auto& window : windows) {
    if (window->config.label == label && window->view) return window.get();
  }
  return nullptr;
}

void Runtime::deliver(std::string_view event, const std::string* target,
                      const std::string& payload) {
  if (closing) return;
  for (const auto& delivery : listeners.targets(event, target)) {
    Window* window = find_window(delivery.window);
    if (!window || !view_shows_our_page(window->view)) continue;
    raise_in_page(window->view, "halvix-ipc-event",
                  event_json(delivery.handler, event, delivery.event_id, payload));
  }
}

void Runtime::respond(Window& window, const std::string& response) {
  if (!window.view || !view_shows_our_page(window.view)) return;
  raise_in_page(window.view, "halvix-ipc-response", response);
}

void Runtime::on_request(Window& window, const std::string& text) {
  if (closing || !window.view) return;
  const char* uri = webkit_web_view_get_uri(window.view);
  const std::string url = uri ? uri : "";
  // Only our own page has the bridge; anything else reaching here is not served at all.
  if (!is_local_url(url)) {
    std::cerr << "halvix: dropped a request from outside our page\n";
    return;
  }
  auto parsed = parse_request(text);
  if (auto* bad = std::get_if<BadRequest>(&parsed)) {
    if (bad->id) {
      respond(window, response_json(*bad->id, CommandResult::failure(bad->error)));
    } else {
      std::cerr << "halvix: dropped a page request: " << bad->error << "\n";
    }
    return;
  }
  const auto& request = std::get<Request>(parsed);
  respond(window,
          response_json(request.id, dispatcher->dispatch(request, window.config.label, url)));
}

void Runtime::close_all(int code) {
  exit_code = code;
  closing = true;
  for (auto& window : windows) {
    if (window->widget) gtk_widget_destroy(window->widget);
  }
}

void Runtime::add_builtin_commands() {
  const Identity& id = config.identity;
  dispatcher->add("plugin:app|name", [&id](const json&, const CommandContext&) {
    return CommandResult::success(id.product_name);
  });
  dispatcher->add("plugin:app|version", [&id](const json&, const CommandContext&) {
    return CommandResult::success(id.version);
  });
  dispatcher->add("plugin:app|identifier", [&id](const json&, const CommandContext&) {
    return CommandResult::success(id.identifier);
  });

  add_event_commands(*dispatcher, listeners,
                     [this](std::string_view event, const std::string* target,
                            const std::string& payload) { deliver(event, target, payload); });

  // Read-only window queries, about the calling window unless a label is given.
  const auto query = [this](auto answer) {
    return [this, answer](const json& args, const CommandContext& context) {
      const auto found = args.find("label");
      const std::string label = found != args.end() && found->is_string()
                                    ? found->get<std::string>()
                                    : std::string(context.window);
      Window* window = find_window(label);
      if (!window) return CommandResult::failure("window not found: " + label);
      return CommandResult::success(answer(*window, GTK_WINDOW(window->widget)));
    };
  };
  const auto flag = [](GdkWindowState bit) {
    return [bit](Window& window, GtkWindow*) {
      GdkWindow* gdk = gtk_widget_get_window(window.widget);
      return gdk && (gdk_window_get_state(gdk) & bit) != 0;
    };
  };
  dispatcher->add("plugin:window|label",
                  query([](Window& w, GtkWindow*) { return json(w.config.label); }));
  dispatcher->add("plugin:window|get_all_windows", [this](const json&, const CommandContext&) {
    json labels = json::array();
    for (auto& window : windows) {
      if (window->view) labels.push_back(window->config.label);
    }
    return CommandResult::success(labels);
  });
  dispatcher->add("plugin:window|title", query([](Window&, GtkWindow* w) {
                    const char* title = gtk_window_get_title(w);
                    return json(title ? title : "");
                  }));
  dispatcher->add("plugin:window|inner_size", query([](Window& w, GtkWindow*) {
                    GtkAllocation area;
                    gtk_widget_get_allocation(GTK_WIDGET(w.view), &area);
                    const int scale = gtk_widget_get_scale_factor(w.widget);
                    return json{{"width", area.width * scale}, {"height", area.height * scale}};
                  }));
  dispatcher->add("plugin:window|outer_size", query([](Window& w, GtkWindow* gw) {
                    GdkWindow* gdk = gtk_widget_get_window(w.widget);
                    GdkRectangle frame{0, 0, 0, 0};
                    if (gdk) gdk_window_get_frame_extents(gdk, &frame);
                    if (!gdk) gtk_window_get_size(gw, &frame.width, &frame.height);
                    const int scale = gtk_widget_get_scale_factor(w.widget);
                    return json{{"width", frame.width * scale}, {"height", frame.height * scale}};
                  }));
  dispatcher->add("plugin:window|scale_factor", query([](Window& w, GtkWindow*) {
                    return json(gtk_widget_get_scale_factor(w.widget));
                  }));
  dispatcher->add("plugin:window|is_maximized", query(flag(GDK_WINDOW_STATE_MAXIMIZED)));
  dispatcher->add("plugin:window|is_fullscreen", query(flag(GDK_WINDOW_STATE_FULLSCREEN)));
  dispatcher->add("plugin:window|is_focused", query([](Window&, GtkWindow* w) {
                    return json(static_cast<bool>(gtk_window_is_active(w)));
                  }));
  dispatcher->add("plugin:window|is_visible", query([](Window& w, GtkWindow*) {
                    return json(static_cast<bool>(gtk_widget_get_visible(w.widget)));
                  }));
  dispatcher->add("plugin:window|is_resizable", query([](Window&, GtkWindow* w) {
                    return json(static_cast<bool>(gtk_window_get_resizable(w)));
                  }));

  for (auto& plugin : plugins) {
    for (auto& [name, handler] : plugin->commands()) {
      dispatcher->add("plugin:" + plugin->name() + "|" + name, std::move(handler));
    }
  }
}

Status Runtime::create_window(const WindowConfig& wc) {
  auto window = std::make_unique<Window>();
  window->config = wc;
  auto* ref = new WindowRef{this, window.get()};  // lives as long as the process

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge exists only in an isolated world of our own origin's top frame: neither a
  // remote page nor a frame of another origin can see or call it.
  const char* allow[] = {"halvix://localhost/*", nullptr};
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
  g_signal_connect(content, "script-message-received::halvix", G_CALLBACK(on_script_message), ref);

  WebKitSettings* settings = new_web_settings(!wc.javascript_disabled, wc.devtools);
  if (wc.user_agent) webkit_settings_set_user_agent(settings, wc.user_agent->c_str());

  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
      settings, "is-controlled-by-automation", config.allow_automation, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  if (!view) return Status::failure("cannot create the web view");
  window->view = view;
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), ref);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), ref);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), ref);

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
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), ref);
  watch_window_visibility(widget, [runtime = this, label = wc.label](bool visible) {
    runtime->deliver(kWindowVisibilityEvent, &label,
                     visible ? R"({"visible":true})" : R"({"visible":false})");
  });
  if (config.allow_automation) {
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), widget);
  }

  const std::string start = std::string(kAllowOrigin) + "/" + wc.url;
  webkit_web_view_load_uri(view, start.c_str());
  if (wc.maximized) gtk_window_maximize(gw);
  if (wc.fullscreen) gtk_window_fullscreen(gw);
  if (wc.visible) gtk_widget_show_all(widget);
  ++open_windows;
  windows.push_back(std::move(window));
  return Status::success();
}

Status Runtime::build() {
  prepare_web_process_environment();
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
  webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, this, nullptr);
  // Local: no remote page may load our files.
  webkit_security_manager_register_uri_scheme_as_local(
      webkit_web_context_get_security_manager(context), kScheme);
  webkit_web_context_set_automation_allowed(context, config.allow_automation);
  if (config.allow_automation) {
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  dispatcher = std::make_unique<Dispatcher>(config, invoke_handler);
  add_builtin_commands();

  for (const auto& wc : config.windows) {
    if (!wc.create) continue;
    if (auto status = create_window(wc); !status.ok()) {
      return Status::failure("Failed to setup app: " + status.error);
    }
  }
  if (config.allow_automation) allow_driven_navigation(*this);
  if (setup) {
    App application = app();
    if (auto status = setup(application); !status.ok()) {
      return Status::failure("Failed to setup app: " + status.error);
    }
  }
  return Status::success();
}

}  // namespace halvix::shell::detail

namespace halvix::shell {

Status AppHandle::emit(std::string_view event, const std::string& payload_json) const {
  return detail::queue_emit(runtime_, std::nullopt, event, payload_json);
}

Status AppHandle::emit_to(std::string_view window, std::string_view event,
                          const std::string& payload_json) const {
  return detail::queue_emit(runtime_, std::string(window), event, payload_json);
}

void AppHandle::exit(int code) const {
  if (!runtime_) return;
  detail::post_to_main([runtime = runtime_, code] { runtime->close_all(code); });
}

void AppHandle::load_url(std::string_view window, std::string_view url) const {
  if (!runtime_) return;
  detail::post_to_main([runtime = runtime_, window = std::string(window), url = std::string(url)] {
    if (detail::Window* w = runtime->find_window(window)) {
      w->allowed_navigation = url;
      webkit_web_view_load_uri(w->view, url.c_str());
    }
  });
}

AppHandle App::handle() const { return runtime_.handle(); }
const Config& App::config() const { return runtime_.config; }

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

int Builder::run_until_exit(Config config, Status& failure) {
  auto runtime = std::make_shared<detail::Runtime>();
  runtime->config = std::move(config);
  runtime->plugins = std::move(plugins_);
  runtime->invoke_handler = std::move(invoke_handler_);
  runtime->setup = std::move(setup_);
  failure = runtime->build();
  if (!failure.ok()) return -1;
  gtk_main();
  return runtime->exit_code;
}

Status Builder::run(Config config) {
  Status failure;
  const int code = run_until_exit(std::move(config), failure);
  if (!failure.ok()) return failure;
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Threads that the setup hook detached are still running; a normal exit would destroy
  // statics under them, so the process leaves here at once.
  std::_Exit(code);
}

}  // namespace halvix::shell
