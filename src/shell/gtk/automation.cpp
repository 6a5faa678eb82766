#include "shell/gtk/automation.hpp"

namespace halvix::shell::detail {

void allow_driven_navigation(GtkRuntime& runtime) {
  const char* remote = g_getenv("HALVIX_AUTOMATION_REMOTE_URL");
  if (!remote || !*remote) return;
  for (auto& window : runtime.windows) {
    if (!window->view) continue;
    window->allowed_navigation = remote;
    return;
  }
}

}  // namespace halvix::shell::detail
