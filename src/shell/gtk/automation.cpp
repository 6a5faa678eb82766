#include "shell/gtk/automation.hpp"

#include <cstdio>
#include <string>

namespace halvix::shell::detail {

namespace {

// "1.2.3" -> 1, 2, 3; missing parts are 0.
void parse_version(const std::string& text, guint64& major, guint64& minor, guint64& micro) {
  major = minor = micro = 0;
  std::sscanf(text.c_str(), "%lu.%lu.%lu", &major, &minor, &micro);
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* runtime = static_cast<Runtime*>(data);
  for (auto& window : runtime->windows) {
    if (!window->view) continue;
    // A driven test may show one page of another origin in the window, named by the test's
    // environment; every other foreign navigation stays refused as in the shipped program.
    if (const char* remote = g_getenv("HALVIX_AUTOMATION_REMOTE_URL")) {
      window->allowed_navigation = remote;
    }
    return window->view;
  }
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* runtime = static_cast<Runtime*>(data);
  const Identity& id = runtime->config.identity;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, id.product_name.c_str());
  guint64 major, minor, micro;
  parse_version(id.version, major, minor, micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), runtime);
}

// The session's "close window" asks the view to close; the window goes with it, and with the
// last window the process.
void on_view_close(WebKitWebView* view, gpointer) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(toplevel)) gtk_widget_destroy(toplevel);
}

}  // namespace

void enable_automation(Runtime& runtime) {
  g_signal_connect(runtime.context, "automation-started", G_CALLBACK(on_automation_started),
                   &runtime);
  for (auto& window : runtime.windows) {
    if (window->view) g_signal_connect(window->view, "close", G_CALLBACK(on_view_close), nullptr);
  }
}

}  // namespace halvix::shell::detail
