#include "shell/gtk/web_view_settings.hpp"

#include "shell/opener.hpp"

namespace halvix::shell::detail {

void prepare_web_process_environment() {
  // Our page runs a little script every two seconds: the interpreter keeps up with that, while
  // the JIT's compiled code and its memory cost about 10 MB of the web process and gain nothing
  // measurable. An explicit setting in the environment wins; programs we open do not inherit ours.
  if (!g_getenv("JSC_useJIT")) {
    g_setenv("JSC_useJIT", "false", TRUE);
    keep_out_of_launched_programs("JSC_useJIT");
  }
}

WebKitWebContext* new_web_context() {
  WebKitWebContext* context = webkit_web_context_new();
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
