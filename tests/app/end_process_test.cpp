// end_process's arguments: only the three expected members, with whole numbers in range.
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/command_router.hpp"
#include "app/end_process.hpp"
#include "app/process_actions.hpp"

namespace halvix::app {
namespace {

// Records what reached it; every process is the user's own and its start time is 42.
class Recorder final : public process_end::Processes {
 public:
  // The pids passed to open, in order. An empty list after a command shows that it was refused
  // before it touched a process.
  std::vector<std::uint32_t> opened;
  // The modes passed to send. The tests compare the whole vector, so a signal sent twice fails as
  // surely as one that is missing.
  std::vector<process_end::Mode> sent;
  std::vector<int> priorities;
  // No case with the fake processes asks for pid 7, so the refusal to end halvix itself stays out
  // of their results.
  std::uint32_t own_pid() const override { return 7; }
  bool is_web_view_name(std::string_view) const override { return false; }
  process_end::Opened open(std::uint32_t pid) override {
    opened.push_back(pid);
    // The handle keeps nothing itself and writes into the Recorder through a reference, so the
    // Recorder has to outlive it. The tests ensure this by making the Recorder a local that is
    // declared before the command runs.
    struct Held final : process_end::Held {
      Recorder& r;
      explicit Held(Recorder& recorder) : r(recorder) {}
      std::optional<process_end::Facts> facts() override {
        // 42 is the start time a request has to name to mean this process; with another one the
        // arguments may be valid and the process still not the one asked for.
        return process_end::Facts{42, process_end::Owner::same_user, false, {}};
      }
      process_end::Sent send(process_end::Mode mode) override {
        r.sent.push_back(mode);
        return process_end::Sent::sent;
      }
      std::optional<process_end::Details> details() override { return process_end::Details{}; }
      // Stays 0 even after set_priority, so the tests look at the recorded priorities and not at a
      // value read back.
      std::optional<int> priority() override { return 0; }
      // No test here looks at the lists of files, connections or memory maps; these three only
      // complete the interface.
      std::optional<process_end::Holding<process_end::OpenFile>> files(std::size_t) override {
        return std::nullopt;
      }
      std::optional<process_end::Holding<process_end::Connection>> connections() override {
        return std::nullopt;
      }
      std::optional<process_end::Holding<process_end::MemoryMap>> memory_maps() override {
        return std::nullopt;
      }
      process_end::Sent set_priority(int priority) override {
        r.priorities.push_back(priority);
        return process_end::Sent::sent;
      }
    };
    return {std::make_unique<Held>(*this), process_end::OpenFailure::none};
  }
};

// The numbers sit at the edges of the ranges. For pid, 4294967295 is the largest 32-bit value and
// passes, while 0 and 4294967296 do not. For start_time, 0 and 9007199254740991 (2^53 - 1, up to
// which a JavaScript number holds whole numbers exactly) pass, and the next number does not.
// 1234.0 and 1e3 are whole in value but are parsed as floating point, and so is the 23-digit pid,
// which no 64-bit integer can hold: the type of the JSON number decides, not its value.
TEST(EndProcessArguments, OnlyWholeNumbersInRangeAndABooleanPass) {
  const struct {
    const char* args;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {R"({"pid":1234,"start_time":42,"force":false})", nullptr},
      {R"({"force":true,"start_time":42,"pid":1234})", nullptr},
      {R"({"pid":4294967295,"start_time":42,"force":false})", nullptr},
      {R"({"pid":1234,"start_time":9007199254740991,"force":false})", nullptr},
      {R"({"pid":1234,"start_time":0,"force":false})", nullptr},
      {R"({"pid":0,"start_time":42,"force":false})", "pid must be a whole number"},
      {R"({"pid":4294967296,"start_time":42,"force":false})", "pid must be a whole number"},
      {R"({"pid":-1,"start_time":42,"force":false})", "pid must be a whole number"},
      {R"({"pid":1234.0,"start_time":42,"force":false})", "pid must be a whole number"},
      {R"({"pid":1.5,"start_time":42,"force":false})", "pid must be a whole number"},
      {R"({"pid":1e3,"start_time":42,"force":false})", "pid must be a whole number"},
      {R"({"pid":"1234","start_time":42,"force":false})", "pid must be a whole number"},
      {R"({"pid":null,"start_time":42,"force":false})", "pid must be a whole number"},
      {R"({"pid":true,"start_time":42,"force":false})", "pid must be a whole number"},
      {R"({"pid":[1234],"start_time":42,"force":false})", "pid must be a whole number"},
      {R"({"pid":99999999999999999999999,"start_time":42,"force":false})",
       "pid must be a whole number"},
      {R"({"pid":1234,"start_time":9007199254740992,"force":false})",
       "start_time must be a whole number"},
      {R"({"pid":1234,"start_time":-42,"force":false})", "start_time must be a whole number"},
      {R"({"pid":1234,"start_time":"42","force":false})", "start_time must be a whole number"},
      {R"({"pid":1234,"start_time":42,"force":1})", "force must be true or false"},
      {R"({"pid":1234,"start_time":42,"force":"true"})", "force must be true or false"},
      {R"({"pid":1234,"start_time":42})", "expected exactly pid, start_time and force"},
      {R"({"pid":1234,"start_time":42,"force":false,"signal":9})",
       "expected exactly pid, start_time and force"},
      {R"({"pid":1234,"startTime":42,"force":false})",
       "expected exactly pid, start_time and force"},
      {R"({})", "expected exactly pid, start_time and force"},
      {R"([1234,42,false])", "expected exactly pid, start_time and force"},
      {R"(null)", "expected exactly pid, start_time and force"},
  };
  for (const auto& c : cases) {
    // A new Recorder for each case, so that the count of opened pids below belongs to this case
    // alone.
    Recorder processes;
    // The texts in the table are all valid JSON, so parse does not throw and a refusal comes from
    // the command itself.
    const auto result = end_process_command(nlohmann::json::parse(c.args), processes);
    // An accepted case does not promise result.ok: start_time 0 passes as an argument but does not
    // match the process's 42. What counts is that open was reached once and that the error, if
    // there is one, does not blame the arguments.
    if (c.error == nullptr) {
      // Past the arguments, on to the checks of the process (whose start time here is 42).
      EXPECT_EQ(processes.opened.size(), 1u) << c.args << ": " << result.error;
      EXPECT_FALSE(result.error.starts_with("invalid arguments")) << c.args << ": " << result.error;
    } else {
      EXPECT_FALSE(result.ok) << c.args;
      // Compared by its start, so the message may go on after the words in the table.
      EXPECT_TRUE(
          result.error.starts_with(std::string("invalid arguments for end_process: ") + c.error))
          << c.args << ": " << result.error;
      EXPECT_TRUE(processes.opened.empty()) << c.args << ": malformed arguments reached a process";
    }
  }
}

// 4321 and 777 differ from each other and from the fake's 42, so swapped fields would show.
TEST(EndProcessArguments, TheRequestCarriesPidStartTimeAndMode) {
  const auto parsed =
      parse_end_request(nlohmann::json::parse(R"({"pid":4321,"start_time":777,"force":true})"));
  // The parser returns a variant of a request or a refusal. get_if gives null for a refusal, and
  // the ASSERT stops the test before the pointer is used.
  const auto* request = std::get_if<process_end::Request>(&parsed);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->pid, 4321u);
  EXPECT_EQ(request->start_time, 777u);
  EXPECT_EQ(request->mode, process_end::Mode::force);
  const auto gentle =
      parse_end_request(nlohmann::json::parse(R"({"pid":4321,"start_time":777,"force":false})"));
  // std::get throws if the variant holds a refusal, which fails the test without a separate check.
  EXPECT_EQ(std::get<process_end::Request>(gentle).mode, process_end::Mode::end);
}

// The pid alone decides here: start_time 1 is made up, and the answer is still the refusal for
// halvix itself and not that the process is gone.
TEST(EndProcessArguments, RefusalsReachThePageAsTheCommandsError) {
  // The application command, with the real processes: halvix itself is refused by its pid.
  const auto result =
      app_command("end_process", {{"pid", ::getpid()}, {"start_time", 1}, {"force", true}});
  // The result is an optional, so the test has to stop here when it is empty; the lines below read
  // through it.
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->ok);
  EXPECT_EQ(result->error, "halvix does not end itself");
}

// process_action and process_priority: the identity as strictly as end_process, then an action of
// the closed list or a whole number; each reaches the process as what it names.
TEST(ProcessActionArguments, OnlyANamedActionOrAWholePriorityReachesTheProcess) {
  using process_end::Mode;
  // An accepted row sets exactly one of mode and priority, a refused row neither. The action has
  // to match a listed name to the letter: "Stop" fails for its capital, 19 for being a number, and
  // SIGSEGV because it is not on the list although it is a real signal. For priorities, 19 is the
  // last value that passes, 20 is one too many, and 10.0 is refused as floating point like the pid
  // above.
  const struct {
    const char* command;
    const char* args;
    std::optional<Mode> mode;     // what reached the process as a signal or stop
    std::optional<int> priority;  // what reached it as a priority
    const char* error;            // nullptr: accepted
  } cases[] = {
      {kProcessActionCommand, R"({"pid":1234,"start_time":42,"action":"stop"})", Mode::stop,
       std::nullopt, nullptr},
      {kProcessActionCommand, R"({"pid":1234,"start_time":42,"action":"continue"})", Mode::resume,
       std::nullopt, nullptr},
      {kProcessActionCommand, R"({"pid":1234,"start_time":42,"action":"SIGHUP"})", Mode::hangup,
       std::nullopt, nullptr},
      {kProcessActionCommand, R"({"pid":1234,"start_time":42,"action":"SIGKILL"})", Mode::force,
       std::nullopt, nullptr},
      {kProcessActionCommand, R"({"pid":1234,"start_time":42,"action":"SIGSEGV"})", std::nullopt,
       std::nullopt, "action must be one of stop, continue, SIGTERM"},
      {kProcessActionCommand, R"({"pid":1234,"start_time":42,"action":"Stop"})", std::nullopt,
       std::nullopt, "action must be one of"},
      {kProcessActionCommand, R"({"pid":1234,"start_time":42,"action":19})", std::nullopt,
       std::nullopt, "action must be one of"},
      {kProcessActionCommand, R"({"pid":0,"start_time":42,"action":"stop"})", std::nullopt,
       std::nullopt, "pid must be a whole number"},
      {kProcessActionCommand, R"({"pid":1234,"start_time":42})", std::nullopt, std::nullopt,
       "expected exactly pid, start_time and action"},
      {kProcessPriorityCommand, R"({"pid":1234,"start_time":42,"priority":10})", std::nullopt, 10,
       nullptr},
      {kProcessPriorityCommand, R"({"pid":1234,"start_time":42,"priority":19})", std::nullopt, 19,
       nullptr},
      {kProcessPriorityCommand, R"({"pid":1234,"start_time":42,"priority":10.0})", std::nullopt,
       std::nullopt, "priority must be a whole number from -20 to 19"},
      {kProcessPriorityCommand, R"({"pid":1234,"start_time":42,"priority":20})", std::nullopt,
       std::nullopt, "priority must be a whole number from -20 to 19"},
      {kProcessPriorityCommand, R"({"pid":1234,"start_time":42,"priority":"low"})", std::nullopt,
       std::nullopt, "priority must be a whole number from -20 to 19"},
      {kProcessPriorityCommand, R"({"pid":1234,"start_time":42,"action":"stop"})", std::nullopt,
       std::nullopt, "expected exactly pid, start_time and priority"},
  };
  for (const auto& c : cases) {
    Recorder processes;
    const auto args = nlohmann::json::parse(c.args);
    // Compared as text through string_view; two plain char pointers would compare addresses, not
    // names.
    const bool action = std::string_view(c.command) == kProcessActionCommand;
    const auto result = action ? process_action_command(args, processes)
                               : process_priority_command(args, processes);
    if (c.error == nullptr) {
      EXPECT_TRUE(result.ok) << c.args << ": " << result.error;
    } else {
      // The prefix holds the name of the command that was called, so a refusal worded for the
      // other command fails here.
      EXPECT_TRUE(result.error.starts_with(std::string("invalid arguments for ") + c.command +
                                           ": " + c.error))
          << c.args << ": " << result.error;
      EXPECT_TRUE(processes.opened.empty()) << c.args << ": malformed arguments reached a process";
    }
    // Both records are checked in every case. After "stop", sent must be {stop} and priorities
    // empty; after priority 10, priorities must be {10} and sent empty; after a refusal both must
    // be empty. An action that also changed the priority would therefore be caught.
    EXPECT_EQ(processes.sent, c.mode ? std::vector<Mode>{*c.mode} : std::vector<Mode>{}) << c.args;
    EXPECT_EQ(processes.priorities, c.priority ? std::vector<int>{*c.priority} : std::vector<int>{})
        << c.args;
  }
}

}  // namespace
}  // namespace halvix::app
