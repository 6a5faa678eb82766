/*
 * Hands an address from the environment to allow_once for the first window, and does nothing when
 * the variable is unset or empty or no window exists.
 */
#include "shell/gtk/automation.hpp"

#include <glib.h>

namespace halvix::shell::detail {

void allow_driven_navigation(Runtime& runtime) {
  const char* remote = g_getenv("HALVIX_AUTOMATION_REMOTE_URL");
  if (!remote || !*remote) return;
  const auto labels = runtime.window_labels();
  if (!labels.empty()) runtime.allow_once(labels.front(), remote);
}

}  // namespace halvix::shell::detail
