// Whether a window can be seen at all. The web view hides its page's document when the window is
// minimised, but not when the window is unmapped or fully covered by others; the shell tells the
// page those too, so that it draws nothing nobody can see.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "shell/events.hpp"

namespace halvix::shell::detail {

using shell::kWindowVisibilityEvent;

// Calls `on_change` on the main thread each time `toplevel` stops or starts being seen: it is
// seen while it is mapped, not minimised and not fully covered. The watch lives as long as the
// widget does.
void watch_window_visibility(GtkWidget* toplevel, std::function<void(bool visible)> on_change);

}  // namespace halvix::shell::detail
