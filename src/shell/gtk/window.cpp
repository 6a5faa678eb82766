#include <cstdio>
#include <iostream>

#include "shell/gtk/bridge_script.hpp"
#include "shell/gtk/runtime.hpp"
#include "shell/gtk/web_view_settings.hpp"
#include "shell/gtk/window_visibility.hpp"
#include "shell/origin.hpp"

namespace halvix::shell::detail {

namespace {

std::string current_uri(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri ? uri : "";
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value) || !window->view()) return;
  gchar* text = jsc_value_to_string(value);
  std::string request = text ? text : "";
  g_free(text);
  window->runtime().on_request(window->label(), window->document_url(), request);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // WebKitGTK 4.1 cannot tell a frame's navigation from the top frame's: both are judged as the
  // top frame's, which is the stricter rule.
  Navigation asked;
  asked.url = url;
  asked.kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::new_window
                                                                     : NavigationKind::top_frame;
  // A new window is the user's when a gesture started it (window.open from a click included).
  asked.link_clicked =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
      (asked.kind == NavigationKind::new_window &&
       webkit_navigation_action_is_user_gesture(action));
  asked.modifier =
      (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
  if (window->runtime().on_navigation(*window, asked)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) window->runtime().on_new_document(*window);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  if (window->runtime().closing() || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  std::cerr << "halvix: the page's web process ended (" << static_cast<int>(reason) << ")\n";
  window->runtime().on_page_lost(*window, PageLoss::page);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  window->runtime().window_destroyed(*window);
  window->forget_widgets();
}

// The detail goes over as a call argument rather than a literal inside a generated script, so
// the web process does not parse and compile a new script of the whole sample (tens of
// kilobytes) every time. The variant borrows the text as it is, unchecked: every text raised here
// is valid UTF-8 as its writer made it (responses and event names are escaped JSON, a payload is
// checked when emitted unless the record writer made it). A check and a copy cost a third of the
// hand-over at 3,000 processes (bench/emission_bench.cpp).
void raise_in_page(WebKitWebView* view, const char* dom_event, const std::string& detail) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "type", g_variant_new_string(dom_event));
  g_variant_builder_add(&args, "{sv}", "detail",
                        g_variant_new_from_data(G_VARIANT_TYPE_STRING, detail.c_str(),
                                                detail.size() + 1, TRUE, nullptr, nullptr));
  // WebKit reads the arguments without taking the floating reference, so a variant handed over
  // as built is never freed: every sample's text stayed in the UI process for good (about 20 MB
  // an hour). Hold the reference here and drop it once the call has copied what it needs: the
  // text is converted before the call returns, so the borrowed one is read no later.
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
  webkit_web_view_call_async_javascript_function(
      view, gtk::kRaiseBody, -1, arguments, gtk::kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
  g_variant_unref(arguments);
}

GdkRGBA opaque(Rgb colour) {
  return {colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
}

void set_size_limits(GtkWindow* gw, const WindowConfig& wc) {
  if (!wc.min_width && !wc.min_height && !wc.max_width && !wc.max_height) return;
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

}  // namespace

GtkWebWindow::GtkWebWindow(GtkRuntime& runtime, const WindowConfig& config)
    : Window(runtime, config), gtk_(runtime) {}

Status GtkWebWindow::create() {
  if (auto status = make_view(); !status.ok()) return status;
  make_toplevel();
  // Realized before it is shown, so the colour reaches the X window that the map fills in.
  gtk_widget_realize(widget_);
  show_theme(kStartTheme);
  const WindowConfig& wc = config();
  GtkWindow* gw = GTK_WINDOW(widget_);
  webkit_web_view_load_uri(view_, start_url().c_str());
  if (wc.maximized) gtk_window_maximize(gw);
  if (wc.fullscreen) gtk_window_fullscreen(gw);
  if (wc.visible) gtk_widget_show_all(widget_);
  return Status::success();
}

Status GtkWebWindow::make_view() {
  const WindowConfig& wc = config();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge exists only in an isolated world of our own origin's top frame: neither a
  // remote page nor a frame of another origin can see or call it.
  const std::string pattern = local_url("*");
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new_for_world(
      gtk::kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, gtk::kBridgeWorld, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  if (!webkit_user_content_manager_register_script_message_handler_in_world(
          content, gtk::kBridgeHandler, gtk::kBridgeWorld)) {
    g_object_unref(content);
    return Status::failure("cannot register the page bridge");
  }
  const std::string message_signal = std::string("script-message-received::") + gtk::kBridgeHandler;
  g_signal_connect(content, message_signal.c_str(), G_CALLBACK(on_script_message), this);

  WebKitSettings* settings = new_web_settings(!wc.javascript_disabled, wc.devtools);
  if (wc.user_agent) webkit_settings_set_user_agent(settings, wc.user_agent->c_str());

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", gtk_.context(),
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation",
                                            runtime().config().allow_automation, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  if (!view) return Status::failure("cannot create the web view");
  view_ = view;
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  return Status::success();
}

void GtkWebWindow::make_toplevel() {
  const WindowConfig& wc = config();
  widget_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gw = GTK_WINDOW(widget_);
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
  set_size_limits(gw, wc);
  gtk_container_add(GTK_CONTAINER(widget_), GTK_WIDGET(view_));
  background_ = gtk_css_provider_new();
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget_),
                                 GTK_STYLE_PROVIDER(background_),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_signal_connect(widget_, "destroy", G_CALLBACK(on_destroy), this);
  watch_window_visibility(widget_, [runtime = &runtime(), label = wc.label](bool visible) {
    runtime->deliver(kWindowVisibilityEvent, &label,
                     visible ? R"({"visible":true})" : R"({"visible":false})");
  });
  if (runtime().config().allow_automation) {
    g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), widget_);
  }
}

void GtkWebWindow::load(const std::string& url) {
  if (view_) webkit_web_view_load_uri(view_, url.c_str());
}

std::string GtkWebWindow::document_url() { return current_uri(view_); }

void GtkWebWindow::raise(const char* dom_event, const std::string& detail) {
  if (view_) raise_in_page(view_, dom_event, detail);
}

void GtkWebWindow::start_again(PageLoss) { load(start_url()); }

// The web view paints the page's background before the page and wherever it draws nothing; the
// window's own background (which the X server fills in at the map, before any drawing) is the
// same colour, or the toolkit's light one shows until the web view's first frame.
void GtkWebWindow::show_theme(Theme theme) {
  const Rgb colour = page_background(theme);
  const GdkRGBA rgba = opaque(colour);
  if (view_) webkit_web_view_set_background_color(view_, &rgba);
  if (background_) {
    char css[64];
    std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", colour.red,
                  colour.green, colour.blue);
    gtk_css_provider_load_from_data(background_, css, -1, nullptr);
  }
  if (GdkWindow* gdk = widget_ ? gtk_widget_get_window(widget_) : nullptr) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gdk, &rgba);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
}

WindowFacts GtkWebWindow::facts() {
  GtkWindow* gw = GTK_WINDOW(widget_);
  GdkWindow* gdk = gtk_widget_get_window(widget_);
  const int scale = gtk_widget_get_scale_factor(widget_);
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  WindowFacts facts;
  const char* title = gtk_window_get_title(gw);
  facts.title = title ? title : "";
  GtkAllocation area;
  gtk_widget_get_allocation(GTK_WIDGET(view_), &area);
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
  facts.visible = gtk_widget_get_visible(widget_);
  facts.resizable = gtk_window_get_resizable(gw);
  return facts;
}

void GtkWebWindow::close() {
  if (widget_) gtk_widget_destroy(widget_);
}

// No handler of ours runs for the window's objects from here on. The web view and its content
// manager may live on in WebKit's hands a little after the window has gone.
void GtkWebWindow::disconnect() {
  if (view_) {
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
    g_signal_handlers_disconnect_by_data(view_, this);
    if (widget_) g_signal_handlers_disconnect_by_data(view_, widget_);
  }
  if (widget_) g_signal_handlers_disconnect_by_data(widget_, this);
}

void GtkWebWindow::forget_widgets() {
  disconnect();
  widget_ = nullptr;
  view_ = nullptr;
  // The window's style context holds its own reference for as long as it lives.
  if (background_) g_object_unref(background_);
  background_ = nullptr;
}

void GtkWebWindow::release() {
  GtkWidget* widget = widget_;
  forget_widgets();
  if (widget) gtk_widget_destroy(widget);
}

}  // namespace halvix::shell::detail
