/*
 * Reduces four GTK events on a toplevel window to a single seen-or-unseen answer and reports it
 * only when it changes. Each handler sets one flag in a Watch that they all share, then calls
 * update to combine the flags. The widget owns the Watch and frees it along with its own data.
 */
#include "shell/gtk/window_visibility.hpp"

#include <utility>

namespace halvix::shell::detail {

namespace {

struct Watch {
  std::function<void(bool)> on_change;
  bool mapped = false;
  bool iconified = false;
  bool obscured = false;
  bool visible = true;  // what the page assumes until it is told otherwise

  // For a window not yet mapped, visible starts true: a map event arriving first reports nothing,
  // whereas a state event arriving first finds mapped false and reports false.
  void update() {
    const bool now = mapped && !iconified && !obscured;
    if (now == visible) return;
    visible = now;
    on_change(now);
  }
};

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  watch->mapped = true;
  watch->update();
  return FALSE;
}

gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  watch->mapped = false;
  watch->update();
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  watch->iconified =
      (event->new_window_state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) != 0;
  watch->update();
  return FALSE;
}

gboolean on_visibility(GtkWidget*, GdkEventVisibility* event, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  // Partial covering still counts as seen.
  watch->obscured = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
  watch->update();
  return FALSE;
}

}  // namespace

void watch_window_visibility(GtkWidget* toplevel, std::function<void(bool visible)> on_change) {
  auto* watch = new Watch{std::move(on_change)};
  // A window mapped before this call sends no map event for it later, so the flag is read here.
  watch->mapped = gtk_widget_get_mapped(toplevel);
  // X reports covering only to windows that ask for it.
  gtk_widget_add_events(toplevel, GDK_VISIBILITY_NOTIFY_MASK | GDK_STRUCTURE_MASK);
  g_signal_connect(toplevel, "map-event", G_CALLBACK(on_map), watch);
  g_signal_connect(toplevel, "unmap-event", G_CALLBACK(on_unmap), watch);
  g_signal_connect(toplevel, "window-state-event", G_CALLBACK(on_window_state), watch);
  g_signal_connect(toplevel, "visibility-notify-event", G_CALLBACK(on_visibility), watch);
  g_object_set_data_full(G_OBJECT(toplevel), "halvix-visibility-watch", watch,
                         [](gpointer data) { delete static_cast<Watch*>(data); });
}

}  // namespace halvix::shell::detail
