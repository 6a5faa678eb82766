// How halvix sets up its web view, in one place: the shell uses it, and so does the bare window
// of bench/ that measures what any web view with these settings costs.
#pragma once

#include <webkit2/webkit2.h>

namespace halvix::shell::detail {

// The engine's switch for its compiling tiers, which prepare_engine_environment turns off.
inline constexpr const char* kCompilingTiersVariable = "JSC_useBaselineJIT";
// The engine's switch for its system-memory watch in this process, which
// prepare_engine_environment sets.
inline constexpr const char* kNoPressureMonitorVariable = "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR";

// The engine's settings that it reads from the environment, for this process and the web process,
// which inherits them: before any thread starts and before the first web view.
void prepare_engine_environment();

// A context with no page or resource cache (our page is served from memory), whose web process
// releases what it can at a steady pace.
WebKitWebContext* new_web_context();

// Software rendering, with scripts and developer tools as asked.
WebKitSettings* new_web_settings(bool javascript, bool developer_extras);

}  // namespace halvix::shell::detail
