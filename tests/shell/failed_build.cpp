// A build that fails once the window and its web view exist, with the shell's GTK code built
// under AddressSanitizer. The failed application is freed when the run returns; a window, a
// handler or a scheme handler of it left behind would run on freed memory when the loop serves
// the page or when the window is destroyed, and ASan ends the program with a report.
#include <gtk/gtk.h>

#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>

#include "app/configuration.hpp"
#include "shell/app.hpp"

namespace halvix::test {
shell::AssetTable bridge_page();
}

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  if (ok) return;
  ++failures;
  std::cerr << "FAIL " << what << "\n";
}

}  // namespace

int main() {
  using namespace halvix;
  std::atomic<bool> worker_stopped{false};
  bool window_existed = false;
  shell::Builder builder;
  builder.setup([&](shell::App& app) {
    window_existed = gtk_window_list_toplevels() != nullptr;
    app.spawn([&worker_stopped](std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock(mutex);
      never.wait(lock, stop, [] { return false; });
      worker_stopped = true;
    });
    return shell::Status::failure("refused on purpose");
  });
  shell::Status failure;
  const int code = builder.run_until_exit(app::make_configuration(test::bridge_page()), failure);
  check(code == -1, "the run did not fail");
  check(failure.error == "Failed to setup app: refused on purpose", "failure: " + failure.error);
  check(window_existed, "the setup hook ran before the window existed");
  check(worker_stopped, "the thread the setup hook started was not stopped and joined");

  // Time for a page to load: a web view left behind would ask the freed scheme handler for it.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add_seconds(
      3,
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);

  GList* left = gtk_window_list_toplevels();
  check(left == nullptr, "windows of the failed application are still there");
  // Destroying one would run its destroy handler on the freed runtime.
  for (GList* item = left; item; item = item->next) gtk_widget_destroy(GTK_WIDGET(item->data));
  g_list_free(left);
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);

  if (!failures) std::cout << "the failed build left nothing behind\n";
  return failures ? 1 : 0;
}
