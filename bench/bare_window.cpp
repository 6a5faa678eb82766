// A bare web-view window: the same toolkit, web-view settings and window size as halvix, showing
// a live page: a script writes the time into one text every 2 s, formatted through Intl as halvix
// formats its figures. `make footprint` measures it beside halvix as the memory floor that any such
// window costs once its page runs a script and redraws, so that what halvix adds on top of it can
// be told apart. Runs until it is killed.
#include "bench_window.hpp"

namespace {

constexpr const char* kPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>bare</title></head>"
    "<body style=\"margin:0;height:100vh;background:#161b22;color:#f0f6fc;"
    "font-family:sans-serif;display:flex;align-items:center;justify-content:center\">"
    "<p id=\"now\"></p><script>"
    "const now=document.getElementById('now');"
    "const format=new Intl.DateTimeFormat(undefined,{timeStyle:'medium'});"
    "const number=new Intl.NumberFormat(undefined,{maximumFractionDigits:1});"
    "let ticks=0;"
    "const tick=()=>{now.textContent=format.format(new Date())+' \\u00b7 "
    "'+number.format(ticks++/3);};"
    "tick();setInterval(tick,2000);"
    "</script></body></html>";

}  // namespace

int main() {
  if (halvix::bench::open_window("bare web view", kPage) == nullptr) return 1;
  gtk_main();
  return 0;
}
