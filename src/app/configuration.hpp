// The fixed configuration that halvix runs the shell with.
#pragma once

#include "shell/config.hpp"

namespace halvix::app {

// `assets` are the embedded page files; automation is for the test-only driven build.
shell::Config make_configuration(shell::AssetTable assets, bool allow_automation = false);

}  // namespace halvix::app
