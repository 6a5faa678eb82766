// The real shell under Xvfb: our test page, served through the halvix scheme, walks through the
// bridge with a client of its own and reports each outcome with a test-only command; this
// driver checks them and triggers the native side of each step. A small HTTP server stands in
// for a remote site.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/command_router.hpp"
#include "app/configuration.hpp"
#include "app/system_info.hpp"
#include "shell/app.hpp"
#include "shell/gtk/web_view_settings.hpp"
#include "shell/opener.hpp"

namespace halvix::test {
shell::AssetTable bridge_page();
}

namespace {

using halvix::shell::AppHandle;
using halvix::shell::CommandResult;
using nlohmann::json;

// Each failed check adds one and the run goes on, so a single run can report several faults.
// finish turns the count into the loop's exit code, and main reads it again for the checks made
// after the loop.
int failures = 0;
// Label printed with each failure. on_report sets it to the step the page last reported, and the
// polling functions set it for the stages the page doesn't report.
std::string step = "start";

void check(bool ok, const std::string& what) {
  if (!ok) {
    ++failures;
    std::cerr << "FAIL [" << step << "] " << what << "\n";
  }
}

// Both values must be convertible to json, since the message prints them that way; the comparison
// itself uses the original types.
template <typename A, typename B>
void check_eq(const A& actual, const B& expected, const std::string& what) {
  check(actual == expected,
        what + ": got " + json(actual).dump() + ", want " + json(expected).dump());
}

// Serves /remote.html and records every path asked for.
class RemoteSite {
 public:
  RemoteSite() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still 0, so the kernel picks a free one and parallel runs don't
    // collide; getsockname below reads back which one it was.
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 16);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, so that the thread finds the listening socket already in fd_.
    std::thread([this] { serve(); }).detach();
  }
  int port() const { return port_; }
  // Returns a copy made under the lock, because callers walk the list on the main thread while
  // serve may be appending to it.
  std::vector<std::string> paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  void serve() {
    for (;;) {
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      std::string request;
      char buffer[4096];
      // Reads on until the blank line that ends the headers, as a request may arrive in pieces. A
      // closed connection or a read error ends the loop with whatever came so far.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const auto n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      // For "GET /frame HTTP/1.1" the first space is at 3, so start is 4; the next space is at 10,
      // and substr(4, 6) gives "/frame". With an empty request npos + 1 wraps to 0 and the
      // recorded path is empty.
      const auto start = request.find(' ') + 1;
      const std::string path = request.substr(start, request.find(' ', start) - start);
      {
        std::lock_guard lock(mutex_);
        paths_.push_back(path);
      }
      // Other paths get a plain answer too, and what matters about them is the record: "/result?"
      // carries the remote page's findings, and "/frame" must never turn up.
      const std::string body = path == "/remote.html" ? kRemotePage : "ok";
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                body;
      (void)!write(client, reply.data(), reply.size());
      close(client);
    }
  }

  // Having no bridge to report with, this page sends its findings to its own server, as
  // percent-encoded JSON in the query of /result. The forged request goes out before that, so a
  // bridge that served it would have had its chance by the time the result is seen.
  static constexpr const char* kRemotePage = R"(<!doctype html><html><body><script>
(async () => {
  const r = {
    handler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.halvix),
    bridge: typeof window.__halvixBridge,
    ours: await fetch('halvix://localhost/index.html').then(() => 'loaded', () => 'blocked'),
  };
  // Would be a request if this page had a bridge.
  window.dispatchEvent(new CustomEvent('halvix-ipc-request',
    { detail: JSON.stringify({ id: 1, cmd: 'report', args: { step: 'remote' } }) }));
  await fetch('/result?' + encodeURIComponent(JSON.stringify(r)));
})();
</script></body></html>)";

  int fd_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

RemoteSite* site = nullptr;
// Assigned in the setup hook. Kept global so that timers, page reports and worker threads can
// reach the running application, and so that main can try an emission after the loop has ended.
AppHandle app;
std::vector<std::string> launched;  // main thread only
// A set, because the page runs its steps twice, before and after its web process is killed. main
// compares it with the steps that must have happened; "remote" must never be in it.
std::set<std::string> seen_steps;

// From another thread, as the sampler does.
void emit_from_worker(std::vector<std::pair<std::string, std::string>> events) {
  // The caller, usually the main thread, is blocked in join while the worker emits. An emit that
  // waited for the main loop to deliver would therefore hang here.
  std::thread([events] {
    for (const auto& [name, payload] : events) {
      const auto status = app.emit(name, payload);
      if (!status.ok()) std::cerr << "emit " << name << " failed: " << status.error << "\n";
    }
  }).join();
}

// Looks through GTK's toplevels for a window whose direct child is a web view. Null is a useful
// answer as well: the failing setup hook in main uses it to tell whether the window existed.
GtkWidget* main_view() {
  for (GList* w = gtk_window_list_toplevels(); w; w = w->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    if (child && WEBKIT_IS_WEB_VIEW(child)) return child;
  }
  return nullptr;
}

// Feeds GTK a made-up press and release of the left button at a position the page reported for one
// of its links, so the click takes the route of real input.
void click(GtkWidget* view, const json& place, GdkModifierType modifiers) {
  GdkWindow* window = gtk_widget_get_window(view);
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free drops a reference on the window, so the event needs one of its own.
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = place.at("x").get<double>();
    event->button.y = place.at("y").get<double>();
    event->button.button = 1;
    // The state describes the buttons held just before the event: none for the press, button 1 for
    // the release.
    event->button.state = modifiers | (type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0);
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// Runs work once on the main loop after the delay. The callable moves to the heap because the
// caller's frame is gone by then; the destroy notification deletes it once the source is removed.
template <typename F>
void after(guint ms, F work) {
  auto* job = new F(std::move(work));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) -> gboolean {
        (*static_cast<F*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<F*>(data); });
}

// Ends the loop, upon which run_until_exit returns in main. Checks that main makes afterwards can
// still fail the run.
void finish() {
  std::cerr << (failures ? "bridge integration: FAILED\n" : "bridge integration: all passed\n");
  app.exit(failures ? 1 : 0);
}

// Polls every 100 ms without blocking the main loop, which the page needs in order to load. The
// 100 tries given by on_report come to about ten seconds.
void wait_for_remote(int tries) {
  for (const auto& path : site->paths()) {
    if (!path.starts_with("/result?")) continue;
    step = "remote";
    // Skips the 8 characters of "/result?".
    gchar* text = g_uri_unescape_string(path.c_str() + 8, nullptr);
    const json result = json::parse(text ? text : "null", nullptr, false);
    g_free(text);
    // The fallbacks are the wrong answers on purpose: a key absent from the result fails its check
    // instead of passing unnoticed.
    check_eq(result.value("handler", true), false, "a remote page sees the native handler");
    check_eq(result.value("bridge", ""), std::string("undefined"), "a remote page sees the bridge");
    check_eq(result.value("ours", ""), std::string("blocked"), "a remote page loads our files");
    // An emission while the remote page is shown reaches nothing and breaks nothing.
    emit_from_worker({{"tick", "{\"n\":3}"}});
    // Half a second for a request from the remote page to reach on_report, had a bridge taken it.
    after(500, [] {
      check(!seen_steps.contains("remote"), "the remote page's request was served");
      finish();
    });
    return;
  }
  if (tries == 0) {
    check(false, "the remote page never reported");
    return finish();
  }
  after(100, [tries] { wait_for_remote(tries - 1); });
}

// Separates the page's two rounds: false until the web process has been killed, true for the run
// of steps that follows.
bool restarted = false;

// The page's web processes: children of ours.
std::vector<int> web_processes() {
  std::vector<int> found;
  GDir* proc = g_dir_open("/proc", 0, nullptr);
  while (const char* name = proc ? g_dir_read_name(proc) : nullptr) {
    const int pid = std::atoi(name);
    // Names that aren't numbers, such as "self", become 0 here and are passed over.
    if (pid <= 0) continue;
    gchar* stat = nullptr;
    // A process may end between the listing and this read; it is then skipped.
    if (!g_file_get_contents((std::string("/proc/") + name + "/stat").c_str(), &stat, nullptr,
                             nullptr)) {
      continue;
    }
    const std::string text = stat;
    g_free(stat);
    // The command name stands in parentheses and may contain some itself, so only the last one
    // marks its end.
    const auto close = text.rfind(')');
    // The kernel keeps 15 characters of a command name, hence the missing final "s".
    const bool web = text.find("(WebKitWebProces") != std::string::npos;
    // In "42 (WebKitWebProces) S 7" the parent's id starts 4 characters after the closing
    // parenthesis: a space, the state, a space, then 7.
    const int parent = std::atoi(text.c_str() + close + 4);  // ") S <ppid>"
    if (web && parent == getpid()) found.push_back(pid);
  }
  if (proc) g_dir_close(proc);
  return found;
}

// The names of this process's threads.
std::set<std::string> own_thread_names() {
  std::set<std::string> names;
  GDir* tasks = g_dir_open("/proc/self/task", 0, nullptr);
  if (tasks == nullptr) return names;
  while (const char* tid = g_dir_read_name(tasks)) {
    gchar* comm = nullptr;
    if (g_file_get_contents(("/proc/self/task/" + std::string(tid) + "/comm").c_str(), &comm,
                            nullptr, nullptr)) {
      // g_strchomp cuts the trailing newline in place and returns the same pointer, so comm is
      // still the one to free.
      names.insert(g_strchomp(comm));
      g_free(comm);
    }
  }
  g_dir_close(tasks);
  return names;
}

// The engine settings that the shell makes through the environment take effect: the web process
// started with the compiling tiers' switch (it reads it once, as it starts: set any later and it
// does nothing), and this process runs no memory watch of the engine's.
void check_engine_environment() {
  check(g_getenv(halvix::shell::detail::kNoPressureMonitorVariable) != nullptr,
        "the shell left the engine's memory watch on");
  // "PressureMonitor" has exactly 15 characters, so the kernel's limit on thread names doesn't
  // shorten it.
  check(!own_thread_names().contains("PressureMonitor"), "the engine's memory watch is running");
  const std::string name = halvix::shell::detail::kCompilingTiersVariable;
  const char* ours = g_getenv(name.c_str());
  check(ours != nullptr, "the shell left " + name + " unset");
  const auto pids = web_processes();
  check(!pids.empty(), "no web process found");
  for (const int pid : pids) {
    gchar* raw = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(("/proc/" + std::to_string(pid) + "/environ").c_str(), &raw, &length,
                             nullptr)) {
      check(false, "cannot read the web process's environment");
      continue;
    }
    std::set<std::string> entries;
    // Entries are separated by NUL bytes: in "A=1\0BC=2\0" they start at 0 and 4, and the loop
    // ends at 9. GLib adds a NUL after the contents, so strlen stops even at an unterminated last
    // entry.
    for (gsize at = 0; at < length; at += std::strlen(raw + at) + 1) entries.insert(raw + at);
    g_free(raw);
    if (ours) {
      check(entries.contains(name + "=" + ours),
            "the web process started without " + name + "=" + ours);
    }
  }
}

// The web process is a child of ours; ending it the hard way is what a crash looks like.
bool kill_web_process() {
  bool killed = false;
  // kill stands before the || so that it runs for each process; the other way round, the first
  // success would spare the rest.
  for (const int pid : web_processes()) killed = kill(pid, SIGKILL) == 0 || killed;
  return killed;
}

void wait_for_links(int tries) {
  if (launched.size() < 2 && tries > 0) return after(100, [tries] { wait_for_links(tries - 1); });
  step = "links";
  // Sorted, because the order of the launches doesn't matter, yet duplicates stay, so a link
  // opened twice is a mismatch.
  std::multiset<std::string> got(launched.begin(), launched.end());
  check_eq(std::vector<std::string>(got.begin(), got.end()),
           std::vector<std::string>{"https://example.com/blank", "mailto:someone@example.com"},
           "links handed to the desktop");
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(main_view()));
  check(uri && std::string(uri).starts_with("halvix://localhost/"),
        std::string("the window left our page for ") + (uri ? uri : "nothing"));
  // Next: the page's web process dies; the shell must bring the page back, and the page then
  // runs all of its steps once more.
  step = "crash";
  check(kill_web_process(), "no web process to end");
  restarted = true;
}

// Drives the test as a chain: the page reports a step, the branch checks its data and, where the
// page waits for the native side, emits the event or makes the clicks that lead to the next one. A
// step without a branch is merely recorded.
CommandResult on_report(const json& args) {
  step = args.at("step").get<std::string>();
  const json& data = args.at("data");
  seen_steps.insert(step);
  // The page never reports "crash" itself; its loading again after the kill is the proof that the
  // shell brought it back.
  if (step == "loaded" && restarted) seen_steps.insert("crash");
  if (step == "loaded") {
    // Once the links were reported, a second load is expected only after the kill. One before that
    // would mean that something else reloaded the page.
    if (seen_steps.contains("links")) check(restarted, "the page started again by itself");
    check_eq(data.at("pageSeesBridge"), false, "page world sees the bridge object");
    check_eq(data.at("pageSeesHandler"), false, "page world sees the message handler");
    check_eq(data.at("logoWidth"), 2, "PNG served and decoded");
    check_eq(data.at("background"), "rgb(1, 2, 3)", "stylesheet served and applied");
    check_eq(data.at("title"), "halvix bridge test", "window title");
    check_eq(data.at("label"), "main", "window label");
    check_eq(data.at("name"), "halvix-test", "application name");
    check_eq(data.at("size"), json({{"width", 800}, {"height", 600}}), "inner size");
    check_engine_environment();
  } else if (step == "system_info") {
    check_eq(data, halvix::app::to_json(halvix::app::system_info()), "get_system_info");
  } else if (step == "unknown") {
    check_eq(data, "Command no_such_command not found", "unknown command");
  } else if (step == "refused") {
    check_eq(data.at("tray"), "Command plugin:tray|new not allowed", "unlisted shell command");
    check_eq(data.at("file"), "Not allowed to open url file:///etc/passwd", "opener scope");
  } else if (step == "malformed") {
    check_eq(data.at("answered"), json::parse("[[900,false],[901,false],[902,false]]"),
             "error responses to malformed requests with ids");
    // The version that main puts into the configuration.
    check_eq(data.at("stillWorks"), "9.9.9", "a request after the malformed ones");
  } else if (step == "listening") {
    std::thread([] {
      check(!app.emit("tick", "{not json").ok(), "a payload that is not JSON was accepted");
      check(!app.emit("bad name", "1").ok(), "an invalid event name was accepted");
    }).join();
    // The text holds what breaks careless embedding in a script: a line separator, quotes and a
    // closing script tag. It must reach the page unchanged.
    emit_from_worker({{"tick", R"({"n":1,"text":"é \u2028 \"q\" </script>"})"}});
  } else if (step == "tick") {
    check_eq(data.at("payload"), json::parse(R"({"n":1,"text":"é \u2028 \"q\" </script>"})"),
             "payload parsed on the page");
    check_eq(data.at("event"), "tick", "event name");
    check_eq(data.at("id"), data.at("tickId"), "event id");
    emit_from_worker({{"do-unlisten", "null"}});
  } else if (step == "unlistened") {
    // Delivery is in order: if the probe arrives before any second tick, unlisten worked.
    emit_from_worker({{"tick", R"({"n":2})"}, {"probe", "{}"}});
  } else if (step == "probe") {
    check_eq(data.at("ticks"), 1, "ticks delivered after unlisten");
    // The first round goes on to the links, which end in the kill; the second skips them and goes
    // on to the iframe and the remote page.
    emit_from_worker({{restarted ? "do-iframe" : "do-links", "null"}});
  } else if (step == "links") {
    GtkWidget* view = main_view();
    click(view, data.at("blank"), GdkModifierType(0));
    click(view, data.at("ctrl"), GDK_CONTROL_MASK);
    // This click must launch nothing: wait_for_links expects just the addresses of the other two.
    click(view, data.at("refused"), GdkModifierType(0));
    after(100, [] { wait_for_links(50); });
  } else if (step == "iframe") {
    for (const auto& path : site->paths()) check(path != "/frame", "a remote iframe was loaded");
    // Leaves our page for good by showing the remote one in the same window; from here on the
    // driver learns of progress only through the site's record.
    app.load_url("main", "http://127.0.0.1:" + std::to_string(site->port()) + "/remote.html");
    after(100, [] { wait_for_remote(100); });
  } else if (step == "error") {
    check(false, "page script: " + data.dump());
    finish();
  }
  return CommandResult::success();
}

}  // namespace

int main() {
  RemoteSite remote;
  site = &remote;

  auto config = halvix::app::make_configuration(halvix::test::bridge_page());
  config.identity.product_name = "halvix-test";
  config.identity.version = "9.9.9";
  config.windows.at(0).title = "halvix bridge test";
  config.windows.at(0).url = "index.html?port=" + std::to_string(remote.port());

  halvix::shell::OpenerOptions opener;
  // Records the address instead of starting a desktop program, for wait_for_links to compare.
  opener.launch_url = [](const std::string& url) {
    launched.push_back(url);
    return std::string();
  };
  halvix::shell::Builder builder;
  builder.plugin(halvix::shell::make_opener(opener))
      .invoke_handler([](std::string_view name, const json& args) -> std::optional<CommandResult> {
        // Only the test's own command is taken here; the others go to the application's real
        // handler, which is what the page is testing.
        if (name == "report") return on_report(args);
        return halvix::app::app_command(name, args);
      })
      .setup([](halvix::shell::App& application) {
        app = application.handle();
        // Keeps a page that stalls between two steps from hanging the run: after 60 seconds it
        // counts as a failure and the loop ends.
        g_timeout_add_seconds(
            60,
            [](gpointer) -> gboolean {
              check(false, "timed out");
              finish();
              return G_SOURCE_REMOVE;
            },
            nullptr);
        return halvix::shell::Status::success();
      });
  halvix::shell::Status failure;
  const int code = builder.run_until_exit(std::move(config), failure);
  if (!failure.ok()) {
    std::cerr << "cannot run: " << failure.error << "\n";
    return 2;
  }
  check(seen_steps.contains("remote") == false, "remote page reached the bridge");
  // "listening" and "unlistened" can be left out: "tick" and "probe" are emitted only in answer to
  // them.
  for (const char* s : {"loaded", "system_info", "unknown", "refused", "malformed", "tick", "probe",
                        "links", "crash", "iframe"}) {
    check(seen_steps.contains(s), std::string("step never reached: ") + s);
  }
  // Once the loop has ended, emission reports an error.
  check(!app.emit("tick", "1").ok(), "emit after shutdown succeeded");

  // A setup hook that fails stops the start with the error; the hook saw its window.
  step = "setup failure";
  bool window_existed = false;
  halvix::shell::Builder failing;
  failing.setup([&](halvix::shell::App&) {
    window_existed = main_view() != nullptr;
    return halvix::shell::Status::failure("boom");
  });
  halvix::shell::Status setup_failure;
  const int failed = failing.run_until_exit(
      halvix::app::make_configuration(halvix::test::bridge_page()), setup_failure);
  check_eq(failed, -1, "run with a failing setup hook");
  check_eq(setup_failure.error, "Failed to setup app: boom", "setup failure message");
  check(window_existed, "the setup hook ran before the window existed");
  // Failures win over the loop's exit code, since some checks ran after that code was set.
  return failures ? 1 : code;
}
