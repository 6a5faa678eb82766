// A bare web-view window: the same toolkit, web-view settings and window size as halvix, showing
// a live page: a script writes the time into one text every 2 s, formatted through Intl as halvix
// formats its figures. `make footprint` measures it beside halvix as the memory floor that any such
// window costs once its page runs a script and redraws, so that what halvix adds on top of it can
// be told apart. Runs until it is killed.
#include <gtk/gtk.h>

#include "shell/gtk/web_view_settings.hpp"

namespace {

constexpr const char* kPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>bare</title></head>"
    "<body style=\"margin:0;height:100vh;background:#161b22;color:#f0f6fc;"
    "font-family:sans-serif;display:flex;align-items:center;justify-content:center\">"
    "<p id=\"now\"></p><script>"
    "const now=document.getElementById('now');"
    "const format=new Intl.DateTimeFormat(undefined,{timeStyle:'medium'});"
    "const number=new Intl.NumberFormat(undefined,{maximumFractionDigits:1});"
    "let ticks=0;"
    "const tick=()=>{now.textContent=format.format(new Date())+' \\u00b7 "
    "'+number.format(ticks++/3);};"
    "tick();setInterval(tick,2000);"
    "</script></body></html>";

}  // namespace

int main() {
  using namespace halvix::shell::detail;
  prepare_engine_environment();
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  WebKitWebContext* context = new_web_context();
  WebKitSettings* settings = new_web_settings(true, false);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare web view");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(view, kPage, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
