// The window the web-view benchmarks open: halvix's engine environment, web context, settings and
// window size around a view of their own page.
#pragma once

#include <gtk/gtk.h>

#include "shell/gtk/web_view_settings.hpp"

namespace halvix::bench {

// A shown window of `html`; null without a display. `content`, when given, is the view's user
// content manager (its scripts), which the view takes.
inline WebKitWebView* open_window(const char* title, const char* html,
                                  WebKitUserContentManager* content = nullptr) {
  using namespace halvix::shell::detail;
  prepare_engine_environment();
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  WebKitWebContext* context = new_web_context();
  WebKitSettings* settings = new_web_settings(true, false);
  if (content == nullptr) content = webkit_user_content_manager_new();
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                   settings, "user-content-manager", content, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(view, html, nullptr);
  gtk_widget_show_all(window);
  return view;
}

}  // namespace halvix::bench
