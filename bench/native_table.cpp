// The native reference for `make footprint`: what the same job costs without a web view. One GTK
// window of halvix's size with a sortable table of every process (name, pid, processor share,
// resident memory) refreshed every 2 seconds from halvix's own facility, plus the processor and
// memory figures in a status line. It costs what a toolkit-drawn monitor costs for the same data,
// so halvix's processor time is measured against it. Runs until its window is closed or killed.
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <numeric>
#include <string>

#include "sysinfo/system.hpp"

namespace {

enum Column { kName, kPid, kCpu, kMemory, kColumns };

struct Reference {
  std::unique_ptr<halvix::sysinfo::System> system = halvix::sysinfo::make_system();
  GtkListStore* store = nullptr;
  GtkLabel* status = nullptr;
};

void set_text(GtkCellRenderer* cell, const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  g_object_set(cell, "text", text, nullptr);
}

void show_cpu(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* it,
              gpointer) {
  float cpu = 0;
  gtk_tree_model_get(model, it, kCpu, &cpu, -1);
  set_text(cell, "%.1f %%", cpu);
}

void show_memory(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* it,
                 gpointer) {
  guint64 memory = 0;
  gtk_tree_model_get(model, it, kMemory, &memory, -1);
  set_text(cell, "%.1f MB", static_cast<double>(memory) / (1024.0 * 1024.0));
}

// Rewrites the rows in place (as a native table does between refreshes), adding or removing
// rows only where the process count changed.
gboolean refresh(gpointer data) {
  auto& r = *static_cast<Reference*>(data);
  r.system->refresh({});
  const auto& processes = r.system->processes();
  // Sorting stays off while the rows are rewritten (a sorted store moves each row as it is set,
  // so walking it would skip some and write others twice), then sorts once by the user's column.
  GtkTreeSortable* sortable = GTK_TREE_SORTABLE(r.store);
  gint sort_column = kCpu;
  GtkSortType order = GTK_SORT_DESCENDING;
  gtk_tree_sortable_get_sort_column_id(sortable, &sort_column, &order);
  gtk_tree_sortable_set_sort_column_id(sortable, GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID, order);
  GtkTreeModel* model = GTK_TREE_MODEL(r.store);
  GtkTreeIter it;
  bool valid = gtk_tree_model_get_iter_first(model, &it);
  for (const auto& p : processes) {
    if (!valid) gtk_list_store_append(r.store, &it);
    gtk_list_store_set(r.store, &it, kName, p.name.c_str(), kPid, p.pid, kCpu, p.cpu, kMemory,
                       static_cast<guint64>(p.memory), -1);
    valid = gtk_tree_model_iter_next(model, &it);
  }
  while (valid) valid = gtk_list_store_remove(r.store, &it);
  gtk_tree_sortable_set_sort_column_id(sortable, sort_column, order);

  const auto& usages = r.system->processor_usages();
  const double cpu = usages.empty() ? 0.0
                                    : std::accumulate(usages.begin(), usages.end(), 0.0) /
                                          static_cast<double>(usages.size());
  const double gib = 1024.0 * 1024.0 * 1024.0;
  char line[128];
  std::snprintf(line, sizeof line, "CPU %.1f %%   Memory %.1f of %.1f GB   %zu processes", cpu,
                static_cast<double>(r.system->total_memory() - r.system->available_memory()) / gib,
                static_cast<double>(r.system->total_memory()) / gib, processes.size());
  gtk_label_set_text(r.status, line);
  return G_SOURCE_CONTINUE;
}

GtkTreeViewColumn* add_column(GtkTreeView* view, const char* title, Column column,
                              GtkTreeCellDataFunc show) {
  GtkCellRenderer* cell = gtk_cell_renderer_text_new();
  GtkTreeViewColumn* c =
      show ? gtk_tree_view_column_new_with_attributes(title, cell, nullptr)
           : gtk_tree_view_column_new_with_attributes(title, cell, "text", column, nullptr);
  if (show) gtk_tree_view_column_set_cell_data_func(c, cell, show, nullptr, nullptr);
  gtk_tree_view_column_set_sort_column_id(c, column);
  gtk_tree_view_append_column(view, c);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  Reference r;
  r.store = gtk_list_store_new(kColumns, G_TYPE_STRING, G_TYPE_UINT, G_TYPE_FLOAT, G_TYPE_UINT64);
  // Busiest first, as a monitor's process table opens.
  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(r.store), kCpu, GTK_SORT_DESCENDING);

  GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(r.store));
  g_object_unref(r.store);
  gtk_tree_view_column_set_expand(add_column(GTK_TREE_VIEW(view), "Name", kName, nullptr), TRUE);
  add_column(GTK_TREE_VIEW(view), "PID", kPid, nullptr);
  add_column(GTK_TREE_VIEW(view), "CPU", kCpu, show_cpu);
  add_column(GTK_TREE_VIEW(view), "Memory", kMemory, show_memory);
  gtk_tree_view_set_search_column(GTK_TREE_VIEW(view), kName);

  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scroller), view);
  GtkWidget* status = gtk_label_new("");
  r.status = GTK_LABEL(status);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), scroller, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), status, FALSE, FALSE, 4);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "native process table");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  refresh(&r);
  g_timeout_add_seconds(2, refresh, &r);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
