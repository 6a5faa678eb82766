#include "shell/gtk/web_view_settings.hpp"

#include "shell/opener.hpp"

namespace halvix::shell::detail {
namespace {

// An explicit setting in the environment wins; programs we open do not inherit ours.
void set_unless_given(const char* name, const char* value) {
  if (g_getenv(name)) return;
  g_setenv(name, value, TRUE);
  keep_out_of_launched_programs(name);
}

}  // namespace

void prepare_engine_environment() {
  // Our page runs a little script every two seconds: the interpreter keeps up with that, so the
  // compiling tiers stay off (their code and data cost memory and gain nothing measurable). The
  // JIT as a whole stays on: with it off the engine also runs its heap and allocator in their
  // smallest mode, which collects and returns memory so eagerly that the web process spent about
  // 30 % more processor cycles on a shown view (each frame's freed pages went back to the system
  // and were faulted in again) for about 2.5 MB less resident. A JIT setting of the user's own
  // also leaves the tiers alone.
  if (!g_getenv("JSC_useJIT")) set_unless_given(kCompilingTiersVariable, "false");
  // The engine watches the machine's free memory from this process every 5 s, to tell the web
  // process to give memory back when it runs short; each look reads its files a byte per call,
  // about 800 calls, which cost a window 0.02 % of a core, minimised or not (a third to a half
  // of all a minimised window costs). Our web process gives back what it can every 2 minutes
  // anyway (new_web_context), so the watch buys little.
  set_unless_given(kNoPressureMonitorVariable, "1");
}

WebKitWebContext* new_web_context() {
  // The web process gives back what it can every 2 minutes: its memory monitor finds it over the
  // strict threshold (30 MB; the page alone is above that) and runs a full collection, drops the
  // engine's caches and returns free pages. Without it, the process's floor after each full
  // collection rose for as long as views were switched (about 5 MB in the first half hour); with
  // it, 30 minutes of switching views every 20 s left it flat at 2 minutes as at 20 s. Each look
  // reads the process's whole memory map (about 20 ms of processor time here): at one look per
  // 20 s, that was most of what a minimised window cost. No kill threshold.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 100);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.2);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.3);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 120);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

WebKitSettings* new_web_settings(bool javascript, bool developer_extras) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, javascript);
  webkit_settings_set_enable_developer_extras(settings, developer_extras);
  // Plain software painting, without accelerated compositing: in a trial it cut the web process
  // from about 238 to 166 MB resident and its idle processor time five-fold.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

}  // namespace halvix::shell::detail
