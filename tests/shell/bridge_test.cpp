// Request parsing, the capability check, event routing and the opener scope; the GTK transport's
// script text.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "app/configuration.hpp"
#include "shell/bridge.hpp"
#include "shell/capabilities.hpp"
#include "shell/commands.hpp"
#include "shell/events.hpp"
#include "shell/gtk/bridge_script.hpp"
#include "shell/opener.hpp"

namespace halvix::shell {
namespace {

using nlohmann::json;

// parse_request returns a variant, so each test asserts which alternative it holds before reading
// it; std::get on the wrong one would throw.
TEST(RequestParsing, ReadsAWellFormedRequest) {
  const auto parsed = parse_request(R"({"id":7,"cmd":"plugin:event|listen","args":{"event":"x"}})");
  ASSERT_TRUE(std::holds_alternative<Request>(parsed));
  const auto& request = std::get<Request>(parsed);
  EXPECT_EQ(request.id, 7u);
  EXPECT_EQ(request.cmd, "plugin:event|listen");
  EXPECT_EQ(request.args, json({{"event", "x"}}));
  // args may be left out or null: an empty record.
  EXPECT_EQ(std::get<Request>(parse_request(R"({"id":0,"cmd":"a"})")).args, json::object());
  EXPECT_EQ(std::get<Request>(parse_request(R"({"id":0,"cmd":"a","args":null})")).args,
            json::object());
}

// Bad input never throws or crashes: it is answered (when it has an id) or dropped.
TEST(RequestParsing, RejectsMalformedInput) {
  // A hundred thousand open brackets would exhaust the stack of a parser that recurses without a
  // depth limit.
  const std::string deep_array(100000, '[');
  // Balanced and valid JSON, 201 objects deep, so only the nesting can be the reason for refusing
  // it. Although it starts with an id, it is expected to be dropped without one.
  const std::string deep_object = [] {
    std::string s = R"({"id":1,"cmd":"a","args":)";
    for (int i = 0; i < 200; ++i) s += R"({"a":)";
    return s + "1" + std::string(200, '}') + "}";
  }();
  // The string alone is as long as a whole request may be, so the text around it pushes the total
  // over the limit. As with the deep object, the id it contains is not reported.
  const std::string oversized =
      R"({"id":1,"cmd":"a","args":{"x":")" + std::string(kMaxRequestBytes, 'a') + "\"}}";
  // The rows fall into two kinds. Without a usable id, because the text is not JSON, not an
  // object, or the id is missing or not an exact non-negative integer, there is nobody to answer.
  // With id 3 and a wrong cmd or args, the error goes back to request 3.
  const struct {
    std::string text;
    std::optional<std::uint64_t> id;  // the id an error response goes to; nullopt: dropped
  } cases[] = {
      {"", std::nullopt},
      {"not json", std::nullopt},
      {"{", std::nullopt},
      {"[1,2]", std::nullopt},
      {"\"text\"", std::nullopt},
      {"null", std::nullopt},
      {R"({"cmd":"a"})", std::nullopt},
      {R"({"id":"1","cmd":"a"})", std::nullopt},
      {R"({"id":-1,"cmd":"a"})", std::nullopt},
      {R"({"id":1.5,"cmd":"a"})", std::nullopt},
      {R"({"id":9007199254740992,"cmd":"a"})", std::nullopt},  // beyond exact JS integers
      {R"({"id":1e400,"cmd":"a"})", std::nullopt},
      {R"({"id":3})", 3},
      {R"({"id":3,"cmd":5})", 3},
      {R"({"id":3,"cmd":")" + std::string(kMaxCommandLength + 1, 'a') + "\"}", 3},
      {R"({"id":3,"cmd":"a","args":[1]})", 3},
      {R"({"id":3,"cmd":"a","args":"x"})", 3},
      {"{\"id\":3,\"cmd\":\"\xff\"}", std::nullopt},  // invalid UTF-8: not JSON
      {deep_array, std::nullopt},
      {deep_object, std::nullopt},
      {oversized, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_request(c.text);
    const auto* bad = std::get_if<BadRequest>(&parsed);
    // Stops before the null pointer would be used. The input is cut to 80 characters because some
    // cases are many thousands long.
    ASSERT_NE(bad, nullptr) << c.text.substr(0, 80);
    EXPECT_EQ(bad->id, c.id) << c.text.substr(0, 80);
    EXPECT_FALSE(bad->error.empty());
  }
  // Brackets inside strings are text, not nesting.
  const std::string bracket_text =
      R"({"id":2,"cmd":"a","args":{"s":")" + std::string(500, '[') + "\"}}";
  // 500 brackets are more than the 200 levels refused above, so a depth count that did not skip
  // strings would refuse this request.
  EXPECT_TRUE(std::holds_alternative<Request>(parse_request(bracket_text)));
}

// Random damage to valid requests: every outcome is a request or a refusal, and an accepted
// request is always well-formed.
TEST(RequestParsing, SurvivesMutatedInput) {
  const std::string seeds[] = {
      R"({"id":12,"cmd":"plugin:event|listen","args":{"event":"metrics-update","handler":3}})",
      R"({"id":13,"cmd":"get_system_info","args":{}})",
      R"({"id":14,"cmd":"plugin:opener|open_url","args":{"url":"https://e.com/é"}})",
  };
  // A fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 random(20261220);
  static const char bytes[] = "{}[]\":,0123456789-.eE\\u\x00\xff\xc3 abtnrfl";
  // The length is given explicitly because building the string from the pointer alone would stop
  // at the NUL byte in the middle; the minus one leaves out the terminator.
  const std::string alphabet(bytes, sizeof bytes - 1);  // the NUL byte included
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[round % 3];
    const int edits = 1 + static_cast<int>(random() % 6);
    // Deleting and truncating can empty the text, and a position in an empty text would be a
    // remainder by zero, so the edits stop there.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 4) {
        case 0:
          text[at] = alphabet[random() % alphabet.size()];
          break;
        case 1:
          text.erase(at, 1 + random() % 4);
          // Removes one to four bytes; near the end erase simply takes what is left.
          break;
        case 2:
          text.insert(at, 1, alphabet[random() % alphabet.size()]);
          break;
        default:
          // Cuts the text off at a random place, like a message that arrived incomplete; at
          // position 0 nothing remains.
          text.resize(at);
          break;
      }
    }
    const auto parsed = parse_request(text);
    if (const auto* request = std::get_if<Request>(&parsed)) {
      EXPECT_FALSE(request->cmd.empty());
      // This holds for a request that lost its args as well, since the parser puts an empty object
      // in their place.
      EXPECT_TRUE(request->args.is_object()) << text;
    } else {
      EXPECT_FALSE(std::get<BadRequest>(parsed).error.empty());
    }
  }
}

TEST(BridgeFormats, ResponsesAndEventsAreJson) {
  // Both sides are compared as parsed JSON, so key order and spacing do not matter. A success
  // carries only a payload and a failure only an error.
  EXPECT_EQ(json::parse(response_json(4, CommandResult::success(json{{"a", 1}}))),
            json::parse(R"({"id":4,"ok":true,"payload":{"a":1}})"));
  EXPECT_EQ(json::parse(response_json(5, CommandResult::failure("Command x not found"))),
            json::parse(R"({"id":5,"ok":false,"error":"Command x not found"})"));
  // A handler's text that is not UTF-8 still gives valid JSON.
  EXPECT_NO_THROW(json::parse(response_json(6, CommandResult::failure("bad \xff byte"))));
  // The payload goes in as JSON text and must come out as a nested value, not as a quoted string.
  // The 3 is the page's handler and the 9 the id of the registration.
  EXPECT_EQ(json::parse(event_json(3, "metrics-update", 9, R"({"cpu_usage":1.5})")),
            json::parse(R"({"handler":3,"event":{"event":"metrics-update","id":9,)"
                        R"("payload":{"cpu_usage":1.5}}})"));
}

TEST(BridgeFormats, DispatchScriptQuotesTheDetail) {
  // Quotes, backslashes, line separators and a closing script tag stay inside the literal.
  const std::string detail = "{\"s\":\"a\\\"b</script>\\u2028\xE2\x80\xA8\"}";
  const auto script = gtk::dispatch_script("halvix-ipc-event", detail);
  const auto open = script.find('(');
  // The text between the first and the last parenthesis, put in brackets, must parse as a JSON
  // array. That shows both arguments are properly quoted, and the second must give back the detail
  // byte for byte.
  const auto args = json::parse("[" + script.substr(open + 1, script.rfind(')') - open - 1) + "]");
  EXPECT_EQ(args[0], "halvix-ipc-event");
  EXPECT_EQ(args[1], detail);
}

TEST(EventNames, AllowOnlyPlainNames) {
  for (const char* ok : {"metrics-update", "a", "x/y:z_1"}) EXPECT_TRUE(valid_event_name(ok)) << ok;
  // The empty name, spaces, quotes, backslashes, line breaks and letters outside ASCII are
  // refused.
  for (const char* bad : {"", "a b", "a\"b", "a\\b", "é", "a\nb"}) {
    EXPECT_FALSE(valid_event_name(bad)) << bad;
  }
}

// Runs against the application's own configuration, so a change to the granted commands or the
// opener scope shows up here. The asset table is empty because these tests serve no files.
class ShippedCapability : public ::testing::Test {
 protected:
  Config config = app::make_configuration({});
};

TEST_F(ShippedCapability, AllowsListedCommandsOnlyForOurPageInMain) {
  const std::string ours = "halvix://localhost/index.html";
  const struct {
    const char* label;
    std::string url;
    const char* cmd;
    bool allowed;
  } cases[] = {
      {"main", ours, "plugin:event|listen", true},
      {"main", ours, "plugin:event|unlisten", true},
      {"main", ours, "plugin:event|emit", true},
      {"main", ours, "plugin:event|emit_to", true},
      {"main", ours, "plugin:opener|open_url", true},
      {"main", ours, "plugin:opener|reveal_item_in_dir", true},
      {"main", ours, "plugin:app|version", true},
      {"main", ours, "plugin:window|inner_size", true},
      {"main", "halvix://localhost/", "plugin:event|listen", true},
      {"main", ours, "plugin:shell|execute", false},     // not a granted set
      {"main", ours, "plugin:opener|open_path", false},  // outside the opener's default set
      {"main", ours, "plugin:window|close", false},      // window changes are not granted
      {"main", ours, "plugin:fs|read_file", false},
      {"main", ours, "plugin:event|listen ", false},
      {"other", ours, "plugin:event|listen", false},                   // another window
      {"main", "https://example.com/", "plugin:event|listen", false},  // a remote page
      {"main", "http://localhost/index.html", "plugin:event|listen", false},
      {"main", "halvix://localhost.evil/", "plugin:event|listen", false},
      {"main", "halvix://localhost@evil/", "plugin:event|listen", false},
      {"main", "halvix://localhost", "plugin:event|listen", true},  // the bare origin is ours
      {"main", "file:///index.html", "plugin:event|listen", false},
      {"main", "", "plugin:event|listen", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_allowed(config.capabilities, c.label, c.url, c.cmd), c.allowed)
        << c.label << " " << c.url << " " << c.cmd;
  }
}

TEST_F(ShippedCapability, OpenerScopeAdmitsTheFourPatterns) {
  // The refused rows cover other schemes, a single slash after "https:", a leading space and the
  // empty text. The space shows that a pattern must match from the first character on.
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.com/a?b#c", true},  {"http://example.com", true},
      {"mailto:someone@example.com", true}, {"tel:+123", true},
      {"file:///etc/passwd", false},        {"javascript:alert(1)", false},
      {"ftp://example.com", false},         {"https:/x", false},
      {" https://example.com", false},      {"smb://host/share", false},
      {"halvix://localhost/", false},       {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_in_scope(config.opener_scope, c.url), c.allowed) << c.url;
  }
}

TEST(Glob, MatchesWholeTextWithStars) {
  // A star also matches no characters at all.
  EXPECT_TRUE(glob_match("*", ""));
  // The first star takes "XX" and the second "YY"; without the final "c", as in the next line, the
  // pattern must fail.
  EXPECT_TRUE(glob_match("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(glob_match("a*b*c", "aXXbYY"));
  // The star has to take "x.y": stopping at the first dot would leave "y.png" against "png", so
  // the matcher must be able to try again further on.
  EXPECT_TRUE(glob_match("*.png", "x.y.png"));
  EXPECT_FALSE(glob_match("abc", "abcd"));
  // Many stars against a long non-matching text finishes (no exponential backtracking).
  EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*a*b", std::string(5000, 'a')));
}

// Opening through the command: scope first, and nothing reaches the desktop when refused.
TEST(OpenerCommand, RefusesOutOfScopeAndPassesTheRest) {
  std::vector<std::string> launched;
  OpenerOptions options;
  // Stands in for the desktop and records what would be opened; the empty string tells the opener
  // that the launch succeeded.
  options.launch_url = [&](const std::string& url) {
    launched.push_back(url);
    return std::string();
  };
  auto opener = make_opener(options);
  Config config = app::make_configuration({});
  Dispatcher dispatcher(config, nullptr);
  // The opener lists its commands by their bare names; the prefix added here makes them the full
  // names that the page sends and the capability lists.
  for (auto& [name, handler] : opener->commands()) {
    dispatcher.add("plugin:opener|" + name, handler);
  }
  // Calls go through the dispatcher as the main window's own page, so the capability check passes
  // and a refusal comes from the opener itself.
  const auto call = [&](json args) {
    return dispatcher.dispatch({1, "plugin:opener|open_url", std::move(args)}, "main",
                               "halvix://localhost/index.html");
  };
  const auto refused = call({{"url", "file:///etc/passwd"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "Not allowed to open url file:///etc/passwd");
  EXPECT_FALSE(call({{"url", "https://exa mple.com/"}}).ok);  // not a valid address
  // An argument the command does not know is refused, not silently ignored.
  EXPECT_FALSE(call({{"url", "https://example.com/"}, {"with", "sh"}}).ok);
  EXPECT_FALSE(call({{"url", 5}}).ok);
  EXPECT_FALSE(call(json::object()).ok);
  EXPECT_TRUE(call({{"url", "https://example.com/x"}}).ok);
  // Six calls were made and one was launched, so the five refusals stopped before the launcher.
  EXPECT_EQ(launched, std::vector<std::string>{"https://example.com/x"});

  // Clicked links: outward schemes are taken (and opened when in scope), others are not.
  EXPECT_TRUE(opener->open_link("mailto:a@b.c", config));
  // The result says whether the link was taken, not whether it was opened. The scheme is
  // recognised in capitals, but the scope compares letter case, so nothing is added to the
  // launched list below.
  EXPECT_TRUE(opener->open_link("HTTPS://example.com/", config));  // taken, but out of scope
  EXPECT_FALSE(opener->open_link("halvix://localhost/x", config));
  EXPECT_FALSE(opener->open_link("file:///etc/passwd", config));
  EXPECT_EQ(launched, (std::vector<std::string>{"https://example.com/x", "mailto:a@b.c"}));
}

TEST(OpenerCommand, RevealTakesOnlyExistingAbsolutePaths) {
  std::vector<std::pair<std::string, std::string>> revealed;
  OpenerOptions options;
  // Records the folder and the item instead of opening a file manager.
  options.reveal = [&](const std::string& folder, const std::string& item) {
    revealed.emplace_back(folder, item);
    return std::string();
  };
  auto opener = make_opener(options);
  Config config = app::make_configuration({});
  Dispatcher dispatcher(config, nullptr);
  for (auto& [name, handler] : opener->commands()) dispatcher.add("plugin:opener|" + name, handler);
  const auto reveal = [&](json path) {
    return dispatcher.dispatch({1, "plugin:opener|reveal_item_in_dir", {{"path", path}}}, "main",
                               "halvix://localhost/");
  };
  EXPECT_FALSE(reveal("relative/file").ok);
  EXPECT_FALSE(reveal("/no/such/file/here").ok);
  EXPECT_FALSE(reveal(42).ok);
  // The path exists and is absolute but has a detour in it; the expected addresses below show that
  // it is resolved to /etc/hostname before the folder and the item are derived.
  EXPECT_TRUE(reveal("/etc/../etc/hostname").ok);
  // The three refused calls must have left nothing behind, and the entry must exist before it is
  // read.
  ASSERT_EQ(revealed.size(), 1u);
  EXPECT_EQ(revealed[0],
            (std::pair<std::string, std::string>{"file:///etc", "file:///etc/hostname"}));
}

// The members are built in the order they are declared, so config stands before the dispatcher
// that is constructed from it.
class EventCommands : public ::testing::Test {
 protected:
  Config config = app::make_configuration({});
  ListenerRegistry listeners;
  Dispatcher dispatcher{config,
                        [](std::string_view name, const json&) -> std::optional<CommandResult> {
                          // Stands in for the application's commands: only "known" exists, and
                          // nullopt tells the dispatcher that the name is not one of them.
                          if (name == "known") return CommandResult::success("yes");
                          return std::nullopt;
                        }};
  std::vector<std::string> delivered;
  void SetUp() override {
    add_event_commands(
        dispatcher, listeners,
        [this](std::string_view event, const std::string* target, const std::string& payload) {
          // Writes each emission as event@target=payload; a null target means all windows and is
          // shown as "*".
          delivered.push_back(std::string(event) + "@" + (target ? *target : "*") + "=" + payload);
        });
  }
  // By default a call comes from the page that is allowed; the tests for outsiders pass another
  // window or address.
  CommandResult call(const char* cmd, json args, const char* window = "main",
                     const char* url = "halvix://localhost/index.html") {
    return dispatcher.dispatch({1, cmd, std::move(args)}, window, url);
  }
};

TEST_F(EventCommands, ListenUnlistenAndRouting) {
  const auto first = call("plugin:event|listen", {{"event", "tick"}, {"handler", 3}});
  const auto second = call("plugin:event|listen", {{"event", "tick"}, {"handler", 4}});
  call("plugin:event|listen", {{"event", "other"}, {"handler", 5}});
  ASSERT_TRUE(first.ok && second.ok);
  // Two listeners for the same event get different ids, which is what allows one to be dropped
  // without the other.
  EXPECT_NE(first.payload, second.payload);

  // The targets come back in the order of registration, and each carries the id that its listen
  // call returned.
  auto targets = listeners.targets("tick");
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].handler, 3u);
  EXPECT_EQ(targets[0].event_id, first.payload.get<std::uint64_t>());
  const std::string other_window = "other";
  // Both listeners belong to "main", so asking for another window finds none.
  EXPECT_TRUE(listeners.targets("tick", &other_window).empty());

  // A page can only drop its own registration, by event and id.
  EXPECT_TRUE(call("plugin:event|unlisten", {{"event", "other"}, {"eventId", first.payload}}).ok);
  // The id belonged to a "tick" listener but was sent with "other": the call succeeds, yet removes
  // nothing because event and id must both match.
  EXPECT_EQ(listeners.targets("tick").size(), 2u);
  EXPECT_TRUE(call("plugin:event|unlisten", {{"event", "tick"}, {"eventId", first.payload}}).ok);
  ASSERT_EQ(listeners.targets("tick").size(), 1u);
  EXPECT_EQ(listeners.targets("tick")[0].handler, 4u);

  // Two registrations are left, handler 4 for "tick" and handler 5 for "other"; forgetting the
  // window removes both, whatever their event.
  listeners.forget_window("main");
  EXPECT_EQ(listeners.size(), 0u);
}

// Every name that is text is answered by name, the whole way from the page's request text to the
// response text the page parses; only an oversized name is refused as such.
TEST_F(EventCommands, UnknownNamesAreAnsweredByName) {
  std::string accents;  // as long as a name may be
  while (accents.size() + 2 <= kMaxCommandLength) accents += "\xC3\xA9";  // é, 2 bytes each
  const struct {
    std::string cmd_json;  // the "cmd" value as the page writes it
    std::string name;      // the name it stands for
  } cases[] = {
      {R"("get_system_info")", "get_system_info"},
      {"\"\xC3\xA9t\xC3\xA9\"", "\xC3\xA9t\xC3\xA9"},
      {R"("\u00e9t\u00e9")", "\xC3\xA9t\xC3\xA9"},
      {"\"\xE6\x97\xA5\xE6\x9C\xAC\"", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},  // a surrogate pair: one 4-byte letter
      {R"("say \"hi\"")", "say \"hi\""},
      {R"("back\\slash\\")", "back\\slash\\"},
      {R"("a b")", "a b"},
      {R"("")", ""},
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {R"("line\nbreak\u2028")", "line\nbreak\xE2\x80\xA8"},
      {R"("</script><b>")", "</script><b>"},
      {R"("PLUGIN:event|listen")", "PLUGIN:event|listen"},  // the shell's prefix is lower case
      {"\"" + accents + "\"", accents},
  };
  for (const auto& c : cases) {
    // The name is pasted in exactly as the row writes it, so raw UTF-8 and escaped forms of the
    // same name both go through the parser.
    const std::string text = R"({"id":41,"cmd":)" + c.cmd_json + "}";
    const auto parsed = parse_request(text);
    ASSERT_TRUE(std::holds_alternative<Request>(parsed)) << text;
    const auto& request = std::get<Request>(parsed);
    // The decoded name is checked before the dispatch, so a failure shows whether it was lost on
    // the way in or on the way out.
    ASSERT_EQ(request.cmd, c.name) << text;
    const json reply = json::parse(response_json(
        request.id, dispatcher.dispatch(request, "main", "halvix://localhost/index.html")));
    // The name must survive the reply's quoting too, including the NUL byte, the line separator
    // and the closing script tag.
    EXPECT_EQ(reply,
              json({{"id", 41}, {"ok", false}, {"error", "Command " + c.name + " not found"}}))
        << text;
  }
  // One letter beyond the limit is refused as too long, still answered to its id.
  const auto parsed = parse_request(R"({"id":42,"cmd":")" + accents + "\xC3\xA9\"}");
  const auto* bad = std::get_if<BadRequest>(&parsed);
  ASSERT_NE(bad, nullptr);
  // The text was long enough to be refused but still readable, so the page can match the error to
  // its request.
  EXPECT_EQ(bad->id, 42u);
}

TEST_F(EventCommands, EmitFromThePage) {
  // The payload is delivered as compact JSON text; when it is left out, as in the next call, the
  // listeners get null.
  EXPECT_TRUE(call("plugin:event|emit", {{"event", "e"}, {"payload", {{"n", 1}}}}).ok);
  EXPECT_TRUE(call("plugin:event|emit", {{"event", "e"}}).ok);
  EXPECT_TRUE(
      call("plugin:event|emit_to", {{"target", "main"}, {"event", "e"}, {"payload", 2}}).ok);
  EXPECT_EQ(delivered, (std::vector<std::string>{"e@*={\"n\":1}", "e@*=null", "e@main=2"}));
}

TEST_F(EventCommands, BadArgumentsAndUnknownCommands) {
  // Each row lacks an argument or gives one of the wrong kind: a handler must be a non-negative
  // number, not text, and an event must be a valid name.
  const struct {
    const char* cmd;
    json args;
  } bad[] = {
      {"plugin:event|listen", json::object()},
      {"plugin:event|listen", {{"event", "tick"}}},
      {"plugin:event|listen", {{"event", "tick"}, {"handler", -1}}},
      {"plugin:event|listen", {{"event", "tick"}, {"handler", "3"}}},
      {"plugin:event|listen", {{"event", "bad name"}, {"handler", 1}}},
      {"plugin:event|listen", {{"event", 7}, {"handler", 1}}},
      {"plugin:event|unlisten", {{"event", "tick"}}},
      {"plugin:event|emit", {{"payload", 1}}},
      {"plugin:event|emit_to", {{"event", "e"}}},
  };
  for (const auto& c : bad) {
    const auto result = call(c.cmd, c.args);
    EXPECT_FALSE(result.ok) << c.cmd << " " << c.args.dump();
  }
  // The refused calls must have had no effect: nothing was registered and nothing was emitted.
  EXPECT_EQ(listeners.size(), 0u);
  EXPECT_TRUE(delivered.empty());

  // From the allowed page, an unknown application command is "not found", while an unknown name
  // with the plugin prefix, two lines down, is "not allowed", since the capability does not list
  // it.
  EXPECT_EQ(call("get_system_info", json::object()).error, "Command get_system_info not found");
  EXPECT_EQ(call("known", json::object()).payload, "yes");
  EXPECT_EQ(call("plugin:event|nope", json::object()).error,
            "Command plugin:event|nope not allowed");
  // A remote page gets nothing, not even the event commands.
  EXPECT_FALSE(
      call("plugin:event|listen", {{"event", "t"}, {"handler", 1}}, "main", "https://example.com/")
          .ok);
  // Nor the application's commands, and neither does a window that no capability names.
  const struct {
    const char* window;
    const char* url;
  } outsiders[] = {
      {"main", "https://example.com/"},
      {"main", "halvix://localhost.example.com/index.html"},
      {"main", ""},
      {"other", "halvix://localhost/index.html"},
  };
  for (const auto& o : outsiders) {
    // "known" exists and "nope" does not, yet both must get the same answer. Permission is
    // therefore decided before the name is looked up, and an outsider does not learn which
    // commands exist.
    for (const char* cmd : {"known", "end_process", "nope"}) {
      EXPECT_EQ(call(cmd, json::object(), o.window, o.url).error,
                std::string("Command ") + cmd + " not allowed")
          << cmd << " from " << o.window << " " << o.url;
    }
  }
}

}  // namespace
}  // namespace halvix::shell
