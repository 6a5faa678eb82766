// WebDriver support for the test-only driven build; the shipped program never calls this.
#pragma once

#include "shell/gtk/runtime.hpp"

namespace halvix::shell::detail {

// Lets a WebDriver session drive the first window: the session gets the application's name and
// version, its browsing context is that window's view, and closing it closes the window.
void enable_automation(Runtime& runtime);

}  // namespace halvix::shell::detail
