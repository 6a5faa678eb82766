// What only the test-only driven build adds to a run; the shipped program never calls this.
#pragma once

#include "shell/runtime.hpp"

namespace halvix::shell::detail {

// A driven test may show one page of another origin in the first window, named by the test in
// HALVIX_AUTOMATION_REMOTE_URL, as if the program had loaded it itself; every other foreign
// navigation stays refused, as in the shipped program.
void allow_driven_navigation(Runtime& runtime);

}  // namespace halvix::shell::detail
