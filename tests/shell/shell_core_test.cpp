// The toolkit-free part of the shell that every backend runs: which addresses may load, the
// command table and the capability sets drawn from it, the window queries, the page's requests
// and the emit queue's closing rule, the windows (list, last window, navigation verdicts, new
// documents, restarts) and the end. A fake backend stands in for the toolkit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/configuration.hpp"
#include "shell/capabilities.hpp"
#include "shell/command_names.hpp"
#include "shell/navigation.hpp"
#include "shell/origin.hpp"
#include "shell/runtime.hpp"
#include "shell/theme.hpp"
#include "shell/version.hpp"

namespace halvix::shell {

namespace detail {

// What outlives a fake runtime: its release and its end, in order, with what the test adds.
std::vector<std::string> ends;

struct FakeRuntime;

// A window is a label with a document address; what the core asks of it is recorded.
struct FakeWindow final : Window {
  FakeWindow(FakeRuntime& runtime, const WindowConfig& config);

  Status create() override {
    document = start_url();
    return Status::success();
  }
  void load(const std::string& url) override {
    document = url;
    calls.push_back("load " + url);
  }
  std::string document_url() override { return document; }
  void raise(const char* dom_event, const std::string& detail) override;
  WindowFacts facts() override {
    WindowFacts facts;
    facts.title = "halvix";
    facts.inner_width = 800;
    facts.inner_height = 600;
    facts.outer_width = 802;
    facts.outer_height = 637;
    facts.scale_factor = 1.5;
    facts.focused = true;
    facts.visible = true;
    facts.resizable = true;
    return facts;
  }
  void show_theme(Theme theme) override {
    calls.push_back(theme == Theme::dark ? "theme dark" : "theme light");
  }
  // As a toolkit does: the destroy notice comes back at once.
  void close() override {
    calls.push_back("close");
    runtime().window_destroyed(*this);
  }
  void release() override { calls.push_back("release"); }
  void start_again(PageLoss loss) override {
    calls.push_back(loss == PageLoss::page ? "start again page" : "start again engine");
  }

  FakeRuntime& fake;
  std::string document;
  std::vector<std::string> calls;
};

// Posted work waits in a queue that the test runs; the clock is the test's.
struct FakeRuntime final : Runtime {
  ~FakeRuntime() override { ends.push_back("freed"); }

  std::deque<std::function<void()>> queue;
  std::vector<std::string> raised;  // "label dom-event detail"
  std::vector<std::string> events;  // what happened, in order
  int loops = 0;
  std::vector<int> quits;  // the codes the loop was ended with
  Clock::time_point clock{};
  std::vector<std::pair<Clock::time_point, std::function<void()>>> timers;  // by due time

  void run_loop() override {
    ++loops;
    while (!queue.empty()) run_posted();
  }
  void post(std::function<void()> work) override { queue.push_back(std::move(work)); }
  void post_after(Clock::duration delay, std::function<void()> work) override {
    timers.emplace_back(clock + delay, std::move(work));
  }

  Status start() override { return Status::success(); }
  std::unique_ptr<Window> new_window(const WindowConfig& config) override {
    return std::make_unique<FakeWindow>(*this, config);
  }
  void windows_made() override { events.push_back("windows"); }
  void quit_loop(int code) override { quits.push_back(code); }
  bool run_queued() override {
    if (queue.empty()) return false;
    run_posted();
    return true;
  }
  void release() override {
    ends.push_back(std::string("release, closing ") + (closing() ? "yes" : "no"));
  }
  Clock::time_point now() const override { return clock; }

  // The clock moves to `to`; the timers due by then run, in order.
  void advance(Clock::time_point to) {
    clock = to;
    std::stable_sort(timers.begin(), timers.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    while (!timers.empty() && timers.front().first <= clock) {
      auto work = std::move(timers.front().second);
      timers.erase(timers.begin());
      work();
    }
  }
  void run_posted() {
    auto work = std::move(queue.front());
    queue.pop_front();
    work();
  }
  FakeWindow& window(std::string_view label) {
    return *static_cast<FakeWindow*>(find_window(label));
  }
};

FakeWindow::FakeWindow(FakeRuntime& runtime, const WindowConfig& config)
    : Window(runtime, config), fake(runtime) {}

void FakeWindow::raise(const char* dom_event, const std::string& detail) {
  fake.raised.push_back(label() + " " + dom_event + " " + detail);
}

FakeRuntime* last_fake = nullptr;

std::shared_ptr<Runtime> make_runtime() {
  auto runtime = std::make_shared<FakeRuntime>();
  last_fake = runtime.get();
  return runtime;
}

}  // namespace detail

namespace {

using detail::Clock;
using detail::FakeRuntime;
using detail::FakeWindow;
using detail::PageLoss;
using nlohmann::json;

const std::string kPage = local_url("index.html");

TEST(Origin, OurDocumentsOnly) {
  const struct {
    std::string_view origin;
    std::string_view url;
    bool ours;
  } cases[] = {
      {"halvix://localhost", "halvix://localhost/", true},
      {"halvix://localhost", "halvix://localhost/assets/x.js?y#z", true},
      {"halvix://localhost", "halvix://localhost", true},  // the empty path: the document
      {"halvix://localhost", "halvix://localhost?x=1", true},
      {"halvix://localhost", "halvix://localhost#top", true},
      {"halvix://localhost", "halvix://localhost.evil/", false},
      {"halvix://localhost", "halvix://localhost.evil", false},
      {"halvix://localhost", "halvix://localhost@evil/", false},
      {"halvix://localhost", "halvix://localhost@x/", false},
      {"halvix://localhost", "halvix://localhost:80/", false},
      {"halvix://localhost", "halvix://localhostx", false},
      {"halvix://localhost", "halvix://localhost\\evil", false},
      {"halvix://localhost", "halvix://localhos", false},
      {"halvix://localhost", "HALVIX://localhost/", false},
      {"halvix://localhost", "halvix://LOCALHOST/", false},
      {"http://halvix.localhost", "http://halvix.localhost/index.html", true},
      {"http://halvix.localhost", "http://halvix.localhost", true},
      {"http://halvix.localhost", "http://halvix.localhost.evil/", false},
      {"http://halvix.localhost", "http://halvix.localhost@x/", false},
      {"http://halvix.localhost", "https://halvix.localhost/index.html", false},
      {"http://halvix.localhost", "http://halvix.localhost.example.com/", false},
      {"http://halvix.localhost", "http://evil.halvix.localhost/", false},
      {"http://halvix.localhost", "http://localhost/", false},
      {"http://halvix.localhost", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_url_of(c.origin, c.url), c.ours) << c.origin << " " << c.url;
  }
  EXPECT_EQ(local_url("index.html"), std::string(kOrigin) + "/index.html");
  EXPECT_EQ(local_url("/assets/a.js"), std::string(kOrigin) + "/assets/a.js");
  EXPECT_TRUE(is_local_url(local_url("*")));
}

TEST(Origin, TheBareOriginGetsTheRootPath) {
  const std::string origin(kOrigin);
  const struct {
    std::string url, expected;
  } cases[] = {
      {origin, origin + "/"},
      {origin + "?from=x#top", origin + "/?from=x#top"},
      {origin + "#top", origin + "/#top"},
      {origin + "/", origin + "/"},
      {origin + "/assets/a.js?x", origin + "/assets/a.js?x"},
      {origin + ".evil", origin + ".evil"},  // not ours: left as it is
      {"https://example.com", "https://example.com"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(with_root_path(c.url), c.expected) << c.url;
}

TEST(Navigation, OnlyOurOriginLoadsWhileOurPageIsShown) {
  using K = NavigationKind;
  using V = Verdict;
  const std::string remote = "https://example.com/";
  const struct {
    std::string url;
    K kind;
    std::string current;
    bool clicked;
    bool modifier;
    std::string allowed;
    V verdict;
  } cases[] = {
      // Our own files load anywhere, the first document included.
      {kPage, K::top_frame, "", false, false, "", V::load},
      {local_url("assets/a.js"), K::frame, kPage, false, false, "", V::load},
      // Nothing of another origin loads in our page or its frames.
      {remote, K::top_frame, kPage, false, false, "", V::cancel},
      {remote, K::frame, kPage, false, false, "", V::cancel},
      {remote, K::frame, kPage, true, false, "", V::cancel},    // a click inside a frame stays put
      {remote, K::top_frame, "", false, false, "", V::cancel},  // before any document
      {remote, K::top_frame, "about:blank", false, false, "", V::cancel},
      {"data:text/html,x", K::frame, kPage, false, false, "", V::cancel},
      // A clicked outward link goes to the opener; so do Ctrl/Shift clicks and new windows that
      // the user asked for. A popup that no user asked for goes nowhere.
      {remote, K::top_frame, kPage, true, false, "", V::to_opener},
      {"file:///etc/passwd", K::top_frame, kPage, true, false, "", V::to_opener},  // it refuses
      {"mailto:a@b.c", K::top_frame, kPage, false, true, "", V::to_opener},
      {remote, K::new_window, kPage, true, false, "", V::to_opener},
      {remote, K::new_window, kPage, false, false, "", V::cancel},
      {remote, K::new_window, "", false, true, "", V::cancel},  // a modifier is no user's ask
      {"file:///etc/passwd", K::new_window, kPage, true, false, "", V::to_opener},
      {kPage, K::new_window, kPage, true, false, "", V::to_opener},  // never a second window
      // The program's own load of another page is let through once, in the top frame only.
      {remote, K::top_frame, kPage, false, false, remote, V::load_asked},
      {remote, K::frame, kPage, false, false, remote, V::cancel},
      {remote + "x", K::top_frame, kPage, false, false, remote, V::cancel},
      // A foreign page that the program showed has no bridge: what it does is its own affair.
      {"https://example.org/", K::top_frame, remote, true, false, "", V::load},
      {"https://example.org/", K::frame, remote, false, false, "", V::load},
      // The bare origin is our document, loaded under its root path where the bridge is.
      {std::string(kOrigin), K::top_frame, kPage, false, false, "", V::load_at_root},
      {std::string(kOrigin) + "?x#y", K::top_frame, "", false, false, "", V::load_at_root},
      {std::string(kOrigin), K::frame, kPage, false, false, "", V::load},
      // Origins that only look like ours.
      {"halvix://localhost.evil/", K::top_frame, kPage, false, false, "", V::cancel},
      {"http://halvix.localhost.evil/", K::top_frame, kPage, false, false, "", V::cancel},
  };
  for (const auto& c : cases) {
    Navigation n;
    n.url = c.url;
    n.kind = c.kind;
    n.current = c.current;
    n.link_clicked = c.clicked;
    n.modifier = c.modifier;
    n.allowed = c.allowed;
    EXPECT_EQ(decide_navigation(n), c.verdict)
        << c.url << " kind " << static_cast<int>(c.kind) << " in " << c.current;
  }
}

TEST(CommandNames, SplitAndJoin) {
  const struct {
    std::string_view name;
    std::optional<std::pair<std::string_view, std::string_view>> parts;
  } cases[] = {
      {"plugin:event|listen", std::pair{"event", "listen"}},
      {"plugin:opener|reveal_item_in_dir", std::pair{"opener", "reveal_item_in_dir"}},
      {"plugin:event|", std::nullopt},
      {"plugin:|listen", std::nullopt},
      {"plugin:event", std::nullopt},
      {"event|listen", std::nullopt},
      {"get_system_info", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parts = split_command_name(c.name);
    ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.name;
    if (!parts) continue;
    EXPECT_EQ(parts->group, c.parts->first);
    EXPECT_EQ(parts->command, c.parts->second);
    EXPECT_EQ(command_name(parts->group, parts->command), c.name);
  }
}

// Every listed command is granted to our page in "main" by its group's set, and by no other set.
TEST(CommandNames, CapabilitySetsComeFromTheTable) {
  const Config config = app::make_configuration({});
  for (const auto& group : kCommandGroups) {
    EXPECT_EQ(permission_commands(std::string(group.name) + ":default").size(),
              group.commands.size())
        << group.name;
    for (const auto command : group.commands) {
      const auto name = command_name(group.name, command);
      EXPECT_TRUE(command_allowed(config.capabilities, "main", kPage, name)) << name;
      Capability only_other;
      only_other.windows = {"main"};
      only_other.permissions = {group.name == "app" ? "event:default" : "app:default"};
      EXPECT_FALSE(command_allowed({&only_other, 1}, "main", kPage, name)) << name;
    }
  }
  EXPECT_TRUE(permission_commands("event:all").empty());
  EXPECT_TRUE(permission_commands("shell:default").empty());
}

TEST(CommandNames, RegisteringAShellCommandOutsideTheTableIsRefused) {
  const Config config = app::make_configuration({});
  Dispatcher dispatcher(config, nullptr);
  const auto nothing = [](const json&, const CommandContext&) { return CommandResult::success(); };
  EXPECT_NO_THROW(dispatcher.add("plugin:window|title", nothing));
  EXPECT_NO_THROW(dispatcher.add("plain_application_name", nothing));
  EXPECT_THROW(dispatcher.add("plugin:window|close", nothing), std::logic_error);
  EXPECT_THROW(dispatcher.add("plugin:shell|execute", nothing), std::logic_error);
  EXPECT_THROW(dispatcher.add("plugin:window", nothing), std::logic_error);
}

// A whole run on the fake backend, through the public Builder.
// The link opener's stand-in: it takes every address offered.
class LinkCatcher final : public Plugin {
 public:
  explicit LinkCatcher(std::vector<std::string>& opened) : opened_(opened) {}
  std::string name() const override { return "catcher"; }
  std::vector<std::pair<std::string, CommandHandler>> commands() override { return {}; }
  bool open_link(const std::string& url, const Config&) override {
    opened_.push_back(url);
    return true;
  }

 private:
  std::vector<std::string>& opened_;
};

class CoreRun : public ::testing::Test {
 protected:
  int setups = 0;
  std::optional<AppHandle> handle;
  FakeRuntime* runtime = nullptr;
  Config config = app::make_configuration({});
  std::vector<std::string> opened;  // what reached the link opener

  void start(InvokeHandler commands = nullptr) {
    Builder builder;
    builder.plugin(std::make_unique<LinkCatcher>(opened));
    builder.invoke_handler(std::move(commands)).setup([this](App& app) {
      ++setups;
      detail::last_fake->events.push_back("setup");
      handle = app.handle();
      return Status::success();
    });
    Status failure;
    // The fake's loop returns at once when nothing is queued, which keeps the runtime alive
    // through the handle.
    const int code = builder.run_until_exit(config, failure);
    ASSERT_TRUE(failure.ok()) << failure.error;
    EXPECT_EQ(code, 0);
    runtime = detail::last_fake;
  }
  std::string request(const std::string& text, const std::string& source = kPage) {
    runtime->raised.clear();
    runtime->on_request("main", source, text);
    std::string all;
    for (const auto& line : runtime->raised) all += line + "\n";
    return all;
  }
  void drain() {
    while (!runtime->queue.empty()) runtime->run_posted();
  }
};

TEST_F(CoreRun, SetupRunsOnceAfterTheWindows) {
  start();
  EXPECT_EQ(setups, 1);
  EXPECT_EQ(runtime->events, (std::vector<std::string>{"windows", "setup"}));
  EXPECT_EQ(runtime->loops, 1);
}

TEST_F(CoreRun, RequestsAreAnsweredOnlyFromOurPage) {
  start([](std::string_view name, const json&) -> std::optional<CommandResult> {
    if (name == "get_system_info") return CommandResult::success(json{{"os", "x"}});
    return std::nullopt;
  });
  const struct {
    std::string text;
    std::string source;
    std::string answer;  // what is raised in "main", empty for nothing
  } cases[] = {
      {R"({"id":1,"cmd":"get_system_info"})", kPage,
       R"(main halvix-ipc-response {"id":1,"ok":true,"payload":{"os":"x"}})"},
      {R"({"id":2,"cmd":"nope"})", kPage,
       R"(main halvix-ipc-response {"error":"Command nope not found","id":2,"ok":false})"},
      {R"({"id":3,"cmd":"plugin:window|close"})", kPage,
       R"(main halvix-ipc-response {"error":"Command plugin:window|close not allowed","id":3,"ok":false})"},
      {R"({"id":4,"cmd":"plugin:window|inner_size"})", kPage,
       R"(main halvix-ipc-response {"id":4,"ok":true,"payload":{"height":600,"width":800}})"},
      {R"({"id":5,"cmd":"plugin:window|scale_factor"})", kPage,
       R"(main halvix-ipc-response {"id":5,"ok":true,"payload":1.5})"},
      {R"({"id":6,"cmd":"plugin:window|label"})", kPage,
       R"(main halvix-ipc-response {"id":6,"ok":true,"payload":"main"})"},
      {R"({"id":7,"cmd":"plugin:window|title","args":{"label":"gone"}})", kPage,
       R"(main halvix-ipc-response {"error":"window not found: gone","id":7,"ok":false})"},
      {R"({"id":8,"cmd":"plugin:window|get_all_windows"})", kPage,
       R"(main halvix-ipc-response {"id":8,"ok":true,"payload":["main"]})"},
      {R"({"id":9,"cmd":"plugin:app|version"})", kPage,
       R"(main halvix-ipc-response {"id":9,"ok":true,"payload":"1.0.0"})"},
      {R"({"id":10,"cmd":"get_system_info"})", "https://example.com/", ""},
      {R"({"id":11,"cmd":"get_system_info"})", "", ""},
      {R"({"cmd":"get_system_info"})", kPage, ""},  // no id: nobody to answer
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request(c.text, c.source), c.answer.empty() ? "" : c.answer + "\n") << c.text;
  }
  // An answer never reaches a document of another origin that took the window's place.
  runtime->window("main").document = "https://example.com/";
  EXPECT_EQ(request(R"({"id":12,"cmd":"get_system_info"})"), "");
}

// The page tells its window its theme; anything but a flag changes nothing.
TEST_F(CoreRun, ThePagesThemeReachesItsWindow) {
  start();
  const struct {
    std::string text;
    std::string answer;
    std::vector<std::string> calls;  // the window's, from this request
  } cases[] = {
      {R"({"id":1,"cmd":"plugin:window|set_theme","args":{"dark":false}})",
       R"({"id":1,"ok":true,"payload":null})",
       {"theme light"}},
      {R"({"id":2,"cmd":"plugin:window|set_theme","args":{"dark":true}})",
       R"({"id":2,"ok":true,"payload":null})",
       {"theme dark"}},
      {R"({"id":3,"cmd":"plugin:window|set_theme","args":{"dark":"no"}})",
       R"({"error":"set_theme expects {\"dark\": true or false}","id":3,"ok":false})",
       {}},
      {R"({"id":4,"cmd":"plugin:window|set_theme"})",
       R"({"error":"set_theme expects {\"dark\": true or false}","id":4,"ok":false})",
       {}},
      {R"({"id":5,"cmd":"plugin:window|set_theme","args":{"dark":true,"label":"gone"}})",
       R"({"error":"window not found: gone","id":5,"ok":false})",
       {}},
  };
  for (const auto& c : cases) {
    runtime->window("main").calls.clear();
    EXPECT_EQ(request(c.text), "main halvix-ipc-response " + c.answer + "\n") << c.text;
    EXPECT_EQ(runtime->window("main").calls, c.calls) << c.text;
  }
}

// Ctrl+W or Ctrl+Q in the page: its own window closes once the answer is on its way, whatever
// label the arguments name; the last window ends the loop.
TEST_F(CoreRun, ThePageClosesItsOwnWindowOnlyAfterTheAnswer) {
  start();
  auto& main = runtime->window("main");
  main.calls.clear();
  EXPECT_EQ(request(R"({"id":1,"cmd":"plugin:window|request_close","args":{"label":"other"}})"),
            "main halvix-ipc-response {\"id\":1,\"ok\":true,\"payload\":null}\n");
  EXPECT_TRUE(main.calls.empty()) << "closed before its answer";
  while (!runtime->queue.empty()) runtime->run_posted();
  EXPECT_EQ(main.calls, std::vector<std::string>{"close"});
  EXPECT_EQ(runtime->find_window("main"), nullptr);
}

// The window's colours are the page's own, read from its style sheet when built.
TEST(Theme, TheWindowsBackgroundIsThePagesStyleSheets) {
  std::ifstream in(HALVIX_PAGE_STYLE);
  ASSERT_TRUE(in) << HALVIX_PAGE_STYLE;
  const std::string css((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto hex = [](Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
    return std::string(text);
  };
  const auto block = [&css](const std::string& selector) {
    const auto at = css.find(selector + " {");
    return at == std::string::npos ? std::string() : css.substr(at, css.find('}', at) - at);
  };
  EXPECT_NE(block(":root.dark").find("--bg-main: " + hex(page_background(Theme::dark)) + ";"),
            std::string::npos);
  EXPECT_NE(block(":root").find("--bg-main: " + hex(page_background(Theme::light)) + ";"),
            std::string::npos);
  EXPECT_NE(page_background(Theme::dark), page_background(Theme::light));
}

TEST_F(CoreRun, EmitIsCheckedOnTheCallerAndDeliveredByTheLoop) {
  start();
  request(R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"metrics-update","handler":7}})");
  const struct {
    std::string event;
    std::string payload;
    std::string error;  // empty: queued
  } cases[] = {
      {"metrics-update", R"({"a":1})", ""},
      {"metrics-update", "{", "payload is not JSON"},
      {"bad name!", "1", "invalid event name"},
      {"other", "2", ""},  // queued, but nobody listens
  };
  for (const auto& c : cases) EXPECT_EQ(handle->emit(c.event, c.payload).error, c.error);
  runtime->raised.clear();
  EXPECT_EQ(runtime->queue.size(), 2u);  // nothing reaches the page before the loop runs
  drain();
  ASSERT_EQ(runtime->raised.size(), 1u);
  EXPECT_EQ(
      runtime->raised[0],
      R"(main halvix-ipc-event {"handler":7,"event":{"event":"metrics-update","id":1,"payload":{"a":1}}})");
  // To another window only: nothing in "main".
  EXPECT_TRUE(handle->emit_to("other", "metrics-update", "3").ok());
  drain();
  EXPECT_EQ(runtime->raised.size(), 1u);
}

// The program's own records go out as written, unparsed, under the same checks of name and state.
TEST_F(CoreRun, AWrittenPayloadIsDeliveredAsItIsWithoutAParse) {
  start();
  request(R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"metrics-update","handler":7}})");
  const std::string record = R"({"cpu_usage":1.5,"all_processes":[{"pid":1,"name":"a"}]})";
  EXPECT_TRUE(handle->emit_written("metrics-update", record).ok());
  EXPECT_EQ(handle->emit_written("bad name!", "1").error, "invalid event name");
  runtime->raised.clear();
  drain();
  ASSERT_EQ(runtime->raised.size(), 1u);
  EXPECT_EQ(runtime->raised[0],
            R"(main halvix-ipc-event {"handler":7,"event":{"event":"metrics-update","id":1,)"
            R"("payload":)" +
                record + "}}");
  // A second delivery is written over the first one's buffer: nothing of the longer text stays.
  EXPECT_TRUE(handle->emit_written("metrics-update", "2").ok());
  drain();
  ASSERT_EQ(runtime->raised.size(), 2u);
  EXPECT_EQ(
      runtime->raised[1],
      R"(main halvix-ipc-event {"handler":7,"event":{"event":"metrics-update","id":1,"payload":2}})");
  handle->exit(0);
  drain();
  EXPECT_EQ(handle->emit_written("metrics-update", "3").error, "the application is shutting down");
}

TEST_F(CoreRun, NothingIsQueuedOrDeliveredOnceClosing) {
  start();
  request(R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"tick","handler":1}})");
  handle->exit(3);
  // Accepted: the close has not run yet. It runs first, and then this emission finds the
  // application closing and reaches no page.
  EXPECT_TRUE(handle->emit("tick", "1").ok());
  runtime->raised.clear();
  drain();
  EXPECT_TRUE(runtime->closing());
  EXPECT_EQ(runtime->exit_code(), 3);
  EXPECT_TRUE(runtime->raised.empty());
  EXPECT_EQ(handle->emit("tick", "1").error, "the application is shutting down");
  EXPECT_TRUE(runtime->queue.empty());
  EXPECT_EQ(request(R"({"id":2,"cmd":"plugin:app|name"})"), "");
}

TEST_F(CoreRun, ProgramLoadsGoThroughTheLoop) {
  start();
  handle->load_url("main", "https://example.com/");
  EXPECT_EQ(runtime->document_url("main"), kPage);
  drain();
  EXPECT_EQ(runtime->document_url("main"), "https://example.com/");
}

// Each open window is listed and found by its label, one not made at start is not; a closed
// window is gone at once, and only the last one ends the loop, with the program's code.
TEST_F(CoreRun, WindowsAreListedUntilTheLastOneEndsTheLoop) {
  WindowConfig second = config.windows.front();
  second.label = "second";
  WindowConfig later = second;
  later.label = "later";
  later.create = false;
  config.windows.push_back(second);
  config.windows.push_back(later);
  start();
  using Labels = std::vector<std::string>;
  EXPECT_EQ(runtime->window_labels(), (Labels{"main", "second"}));
  EXPECT_EQ(runtime->find_window("later"), nullptr);
  EXPECT_EQ(runtime->document_url("second"), kPage);

  runtime->window("second").close();  // as its close button does
  EXPECT_EQ(runtime->window_labels(), Labels{"main"});
  EXPECT_EQ(runtime->find_window("second"), nullptr);
  EXPECT_EQ(runtime->document_url("second"), "");
  EXPECT_TRUE(runtime->quits.empty());
  EXPECT_TRUE(runtime->closing());

  FakeWindow& main = runtime->window("main");
  handle->exit(4);
  drain();
  EXPECT_EQ(main.calls, Labels{"close"});
  EXPECT_TRUE(runtime->window_labels().empty());
  EXPECT_EQ(runtime->quits, std::vector<int>{4});
  EXPECT_EQ(runtime->exit_code(), 4);
}

// What each verdict leads to. A refusal's follow-up (our page at its root path, the link opener)
// runs only once the toolkit's callback has returned, and not at all once the application closes.
TEST_F(CoreRun, NavigationVerdictsAndWhatFollowsThem) {
  start();
  FakeWindow& main = runtime->window("main");
  const std::string remote = "https://example.com/";
  using K = NavigationKind;
  using Calls = std::vector<std::string>;
  const struct {
    std::string url;
    K kind;
    bool clicked;
    bool goes_on;
    Calls loads;   // on the window, once the loop has run
    Calls opened;  // by the link opener
  } cases[] = {
      {local_url("assets/a.js"), K::top_frame, false, true, {}, {}},
      {remote, K::frame, false, false, {}, {}},
      {std::string(kOrigin) + "?x", K::top_frame, false, false, {"load " + local_url("?x")}, {}},
      {remote, K::top_frame, true, false, {}, {remote}},
      {remote, K::new_window, true, false, {}, {remote}},
      {remote, K::new_window, false, false, {}, {}},
  };
  for (const auto& c : cases) {
    main.calls.clear();
    opened.clear();
    Navigation asked;
    asked.url = c.url;
    asked.kind = c.kind;
    asked.link_clicked = c.clicked;
    EXPECT_EQ(runtime->on_navigation(main, asked), c.goes_on) << c.url;
    EXPECT_TRUE(main.calls.empty() && opened.empty()) << c.url;
    drain();
    EXPECT_EQ(main.calls, c.loads) << c.url;
    EXPECT_EQ(opened, c.opened) << c.url;
  }
  opened.clear();
  Navigation outward;
  outward.url = remote;
  outward.link_clicked = true;
  EXPECT_FALSE(runtime->on_navigation(main, outward));
  runtime->close_all(0);
  drain();
  EXPECT_TRUE(opened.empty());
}

// A load that the program asked for (or was told to allow) goes through once, in the top frame.
TEST_F(CoreRun, TheProgramsOwnLoadGoesThroughOnce) {
  start();
  FakeWindow& main = runtime->window("main");
  const std::string remote = "https://example.com/";
  Navigation asked;
  asked.url = remote;
  EXPECT_FALSE(runtime->on_navigation(main, asked));
  runtime->load_url("main", remote);
  main.document = kPage;  // still shown while the toolkit asks about the load
  EXPECT_TRUE(runtime->on_navigation(main, asked));
  EXPECT_FALSE(runtime->on_navigation(main, asked));  // used up

  runtime->allow_once("main", remote);
  asked.kind = NavigationKind::frame;
  EXPECT_FALSE(runtime->on_navigation(main, asked));
  asked.kind = NavigationKind::top_frame;
  EXPECT_TRUE(runtime->on_navigation(main, asked));
  EXPECT_FALSE(runtime->on_navigation(main, asked));
}

TEST_F(CoreRun, ANewDocumentStartsWithNoListeners) {
  start();
  request(R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"tick","handler":1}})");
  const auto delivered = [this] {
    runtime->raised.clear();
    EXPECT_TRUE(handle->emit("tick", "1").ok());
    drain();
    return runtime->raised.size();
  };
  EXPECT_EQ(delivered(), 1u);
  runtime->on_new_document(runtime->window("main"));
  EXPECT_EQ(delivered(), 0u);
}

// A lost page starts again at once, with no listeners, then at most once per kRestartSpacing: a
// loss inside the spacing starts it when the spacing ends, and further losses meanwhile join that
// start. Each kind of loss has its own count, and an engine's loss makes the web view again from
// the loop, not from the engine's callback.
TEST_F(CoreRun, ALostPageStartsAgainAtMostOncePerSpacingAndNeverStaysLost) {
  using std::chrono::milliseconds;
  using P = PageLoss;
  start();
  FakeWindow& main = runtime->window("main");
  const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);
  const std::string page = "start again page";
  const std::string engine = "start again engine";
  const struct {
    milliseconds at;
    std::optional<P> loss;  // none: the clock only moves on
    std::vector<std::string> started;
  } cases[] = {
      {milliseconds(0), P::page, {page}},
      {milliseconds(4000), P::page, {}},  // waits for 5000
      {milliseconds(4999), P::page, {}},  // joins the waiting start
      {milliseconds(5000), std::nullopt, {page}},
      {milliseconds(5000), P::engine, {engine}},
      {milliseconds(9000), P::engine, {}},
      {milliseconds(9999), P::page, {}},
      {milliseconds(10000),
       std::nullopt,
       {page, engine}},  // the page's 5000 + 5000, and 5000 + 5000
      {milliseconds(15000), P::page, {page}},
  };
  for (const auto& c : cases) {
    request(R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"tick","handler":1}})");
    main.calls.clear();
    runtime->advance(t0 + c.at);
    if (c.loss) {
      runtime->on_page_lost(main, *c.loss);
      if (*c.loss == P::engine) {
        EXPECT_TRUE(main.calls.empty()) << c.at.count();
      }
    }
    drain();
    std::vector<std::string> calls = main.calls;
    std::vector<std::string> expected = c.started;
    std::ranges::sort(calls);
    std::ranges::sort(expected);
    EXPECT_EQ(calls, expected) << "at " << c.at.count();
    runtime->raised.clear();
    EXPECT_TRUE(handle->emit("tick", "1").ok());
    drain();
    // Forgotten listeners hear nothing; the registrations above that are kept all hear it.
    EXPECT_EQ(runtime->raised.empty(), !c.started.empty()) << "at " << c.at.count();
  }
  EXPECT_TRUE(runtime->timers.empty());
  // A start that waits when the application closes never comes; nor does one asked for after.
  main.calls.clear();
  runtime->advance(t0 + milliseconds(16000));
  runtime->on_page_lost(main, P::page);
  runtime->close_all(0);
  runtime->on_page_lost(main, P::engine);
  runtime->advance(t0 + std::chrono::hours(1));
  drain();
  EXPECT_EQ(main.calls, std::vector<std::string>{"close"});
}

// A build that fails ends in order before run_until_exit returns: the threads the setup hook
// started are asked to stop and waited for, the backend releases what it holds, and the runtime
// is freed, with nothing left that refers to it.
TEST(CoreEnd, AFailedBuildStopsItsThreadsAndReleasesEverything) {
  detail::ends.clear();
  Builder builder;
  builder.setup([](App& app) {
    for (const char* name : {"first", "second"}) {
      app.spawn([name](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait(lock, stop, [] { return false; });
        // Both threads wake at the same stop: one at a time into the shared list.
        static std::mutex ends_mutex;
        std::lock_guard ends_lock(ends_mutex);
        detail::ends.push_back(std::string(name) + " stopped");
      });
    }
    return Status::failure("refused on purpose");
  });
  Status failure;
  EXPECT_EQ(builder.run_until_exit(app::make_configuration({}), failure), -1);
  EXPECT_EQ(failure.error, "Failed to setup app: refused on purpose");
  // The two threads end in either order, both before the release.
  ASSERT_EQ(detail::ends.size(), 4u);
  std::sort(detail::ends.begin(), detail::ends.begin() + 2);
  EXPECT_EQ(detail::ends, (std::vector<std::string>{"first stopped", "second stopped",
                                                    "release, closing yes", "freed"}));
}

// The end runs the work still queued for the loop, once every window has gone and before the
// backend releases its context; the work finds the application closing.
TEST(CoreEnd, TheWorkStillQueuedRunsAfterTheWindowsAndBeforeTheRelease) {
  detail::ends.clear();
  Builder builder;
  builder.setup([](App&) {
    FakeRuntime* fake = detail::last_fake;
    FakeWindow* main = &fake->window("main");
    fake->post([fake, main] {
      const bool released = !main->calls.empty() && main->calls.back() == "release";
      detail::ends.push_back(std::string("queued work, closing ") +
                             (fake->closing() ? "yes" : "no") + ", window " +
                             (released ? "released" : "there"));
    });
    return Status::failure("refused on purpose");
  });
  Status failure;
  EXPECT_EQ(builder.run_until_exit(app::make_configuration({}), failure), -1);
  EXPECT_EQ(detail::ends, (std::vector<std::string>{"queued work, closing yes, window released",
                                                    "release, closing yes", "freed"}));
}

TEST(Version, NumbersOfTheDottedText) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::string_view text;
    std::array<std::uint64_t, 3> numbers;
  } cases[] = {
      {"1.0.0", {1, 0, 0}},
      {"2.41.3", {2, 41, 3}},
      {"7", {7, 0, 0}},
      {"1.2", {1, 2, 0}},
      {"", {0, 0, 0}},
      {"1.2.3.4", {1, 2, 3}},
      {"1.2.3-beta", {1, 2, 3}},
      {"1.2rc1.3", {1, 2, 3}},
      {"1.x.3", {1, 0, 0}},  // a part without digits ends the reading
      {"1..3", {1, 0, 0}},
      {"18446744073709551615.1.1", {max, 1, 1}},
      {"18446744073709551616.1.1", {0, 0, 0}},  // beyond 64 bits: not wrapped, not saturated
      {"1.99999999999999999999.3", {1, 0, 0}},
      {"-1.2.3", {0, 0, 0}},  // no sign: "%lu" would have taken -1 as 2^64 - 1
      {"+1.2.3", {0, 0, 0}},
      {" 1.2.3", {0, 0, 0}},
      {"0x10.1.1", {0, 1, 1}},  // decimal only: "0x10" reads its leading 0
  };
  for (const auto& c : cases) EXPECT_EQ(version_numbers(c.text), c.numbers) << c.text;
}

}  // namespace
}  // namespace halvix::shell
