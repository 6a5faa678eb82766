// What handing one record to the page costs on WebKitGTK, by the form of the hand-over: the text
// checked as UTF-8 and copied into a string variant (the form halvix used), a variant that borrows
// the text unchecked (the form it uses now: the writers make valid UTF-8), and a script that
// carries the text as a string literal. Each form raises the same record (about 3,000 processes'
// worth) 40 times, three rounds over, into an isolated world that hands it to the page as a DOM
// event's detail, where the page reads its length; the UI process's and the web process's processor
// times per record are printed, with each form's ratio to the first. Needs a display (xvfb-run).
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_window.hpp"
#include "shell/gtk/bridge_script.hpp"

namespace {

constexpr int kRecords = 40;
constexpr int kRounds = 3;
constexpr const char* kWorld = "emission-bench";
constexpr const char* kRaiseBody = "window.__bench.raise(type,detail);";

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><script>"
    "let got=0,bytes=0;"
    "addEventListener('bench-event',e=>{got++;bytes+=e.detail.length;"
    "document.title=got+' '+bytes;});"
    "</script></body></html>";

constexpr const char* kWorldScript =
    "Object.defineProperty(window,'__bench',{value:Object.freeze({raise(type,detail){"
    "window.dispatchEvent(new CustomEvent(type,{detail}));}})});";

// A record's text of 3,000 processes, with the shape and number forms of the real one.
std::string record_text() {
  std::string text = R"({"cpu_usage":12.5,"ram_used":8589934592,"all_processes":[)";
  for (int i = 0; i < 3000; ++i) {
    if (i > 0) text += ',';
    text += R"({"pid":)" + std::to_string(100 + i) + R"(,"name":"Web Content )" +
            std::to_string(i) + R"(","cpu":0.4,"memory":)" + std::to_string(4096ull * i) +
            R"(,"start_time":)" + std::to_string(1000 + i) +
            R"(,"state":"sleeping","threads":3,"ppid":1,"user":"someone","disk_speed":0})";
  }
  return text + "]}";
}

double self_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The processor time of this program's web processes: its children named by WebKit.
double web_seconds() {
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  double total = 0;
  DIR* proc = ::opendir("/proc");
  while (const dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos || line.find("WebKitWebProces") == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string field[16];
    for (auto& f : field) rest >> f;
    if (std::stol(field[1]) != ::getpid()) continue;
    total += (std::stod(field[11]) + std::stod(field[12])) / tick;
  }
  ::closedir(proc);
  return total;
}

int borrowed_out = 0;  // borrowed texts that a variant still holds
bool held_after_call = false;

enum class Form { none, checked_copy, borrowed, script };
constexpr const char* kFormNames[] = {"none", "checked-copy", "borrowed", "script"};
constexpr int kForms = 4;

void raise(WebKitWebView* view, Form form, const std::string& detail) {
  if (form == Form::none) return;  // the loop's own cost, taken off the others
  if (form == Form::script) {
    const std::string script = halvix::shell::gtk::dispatch_script("bench-event", detail);
    const std::string call =
        "window.__bench&&window.__bench.raise" + script.substr(script.find('('));
    webkit_web_view_evaluate_javascript(view, call.data(), static_cast<gssize>(call.size()), kWorld,
                                        nullptr, nullptr, nullptr, nullptr);
    return;
  }
  GVariant* text = nullptr;
  if (form == Form::checked_copy) {
    if (!g_utf8_validate(detail.data(), static_cast<gssize>(detail.size()), nullptr)) return;
    text = g_variant_new_string(detail.c_str());
  } else {
    // As halvix does, with a note of when WebKit lets the borrowed text go.
    ++borrowed_out;
    text = g_variant_new_from_data(
        G_VARIANT_TYPE_STRING, detail.c_str(), detail.size() + 1, TRUE,
        [](gpointer) { --borrowed_out; }, nullptr);
  }
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "type", g_variant_new_string("bench-event"));
  g_variant_builder_add(&args, "{sv}", "detail", text);
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
  webkit_web_view_call_async_javascript_function(view, kRaiseBody, -1, arguments, kWorld, nullptr,
                                                 nullptr, nullptr, nullptr);
  g_variant_unref(arguments);
  // halvix writes over the text after the call: WebKit must have read it by now.
  if (borrowed_out != 0) held_after_call = true;
}

// Runs the main loop until `seconds` have passed.
void spin(double seconds) {
  const gint64 until = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
}

}  // namespace

int main() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  WebKitWebView* view = halvix::bench::open_window("emission bench", kPage, content);
  if (view == nullptr) return 1;
  spin(3.0);

  const std::string detail = record_text();
  double ui[kForms] = {}, web[kForms] = {};
  // Three times over, the forms in turn, so that a slow start or a busy neighbour does not land
  // on one.
  for (int round = 0; round < kRounds; ++round) {
    for (int f = 0; f < kForms; ++f) {
      const double ui_before = self_seconds(), web_before = web_seconds();
      for (int i = 0; i < kRecords; ++i) {
        raise(view, static_cast<Form>(f), detail);
        spin(0.05);
      }
      spin(1.0);  // the last records reach the page
      ui[f] += self_seconds() - ui_before;
      web[f] += web_seconds() - web_before;
    }
  }
  const char* title = webkit_web_view_get_title(view);
  std::printf("record: %zu bytes; page saw %s (events, characters)\n", detail.size(),
              title ? title : "nothing");
  std::printf("borrowed text held past its call: %s\n", held_after_call ? "yes (unsafe)" : "never");
  // Each form's own cost: its time less the loop's alone.
  for (int f = 1; f < kForms; ++f) {
    ui[f] -= ui[0];
    web[f] -= web[0];
    std::printf("%-13s ui %.3f ms/record, web %.3f ms/record\n", kFormNames[f],
                1e3 * ui[f] / (kRounds * kRecords), 1e3 * web[f] / (kRounds * kRecords));
  }
  for (int f = 2; f < kForms; ++f) {
    std::printf("emission-%s/checked-copy ratio: ui %.2f, web %.2f\n", kFormNames[f], ui[f] / ui[1],
                web[f] / web[1]);
  }
  return held_after_call ? 1 : 0;
}
