// process_details: exactly a pid and a start time in, the details or {"ended":true} out.
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/command_router.hpp"
#include "app/process_details.hpp"

namespace halvix::app {
namespace {

// One process, pid 1234 started at 42, whose details withhold its command line.
class OneProcess final : public process_end::Processes {
 public:
  // Counts the calls of open, those for unknown pids included, so 0 means that the arguments were
  // refused first.
  int opened = 0;
  std::uint32_t own_pid() const override { return 7; }
  bool is_web_view_name(std::string_view) const override { return false; }
  process_end::Opened open(std::uint32_t pid) override {
    ++opened;
    // Any other pid yields no handle and the reason gone, which the command has to report as an
    // ended process and not as an error.
    if (pid != 1234) return {nullptr, process_end::OpenFailure::gone};
    struct Held final : process_end::Held {
      std::optional<process_end::Facts> facts() override {
        // The process belongs to another user, and the tests still expect its details to be shown.
        return process_end::Facts{42, process_end::Owner::other_user, false, {}};
      }
      process_end::Sent send(process_end::Mode) override { return process_end::Sent::failed; }
      std::optional<int> priority() override { return 0; }
      std::optional<process_end::Holding<process_end::OpenFile>> files(std::size_t) override {
        return std::nullopt;
      }
      std::optional<process_end::Holding<process_end::Connection>> connections() override {
        return std::nullopt;
      }
      std::optional<process_end::Holding<process_end::MemoryMap>> memory_maps() override {
        return std::nullopt;
      }
      process_end::Sent set_priority(int) override { return process_end::Sent::failed; }
      std::optional<process_end::Details> details() override {
        process_end::Details d;
        d.ppid = 1;
        // Needs more than 32 bits, so a narrowing on the way to the JSON would change it.
        d.started_at = 1797811200123;
        d.threads = 2;
        // A field with a reason and no value becomes null in the payload, and its reason appears
        // under "withheld" by the field's name. memory_shared below takes the same path.
        d.arguments.reason = "not yours";
        d.executable.value = "/usr/bin/t\xc3\xa9st";
        d.user.value = "ada";
        d.priority.value = "-5";
        d.memory_private.value = 4096;
        d.memory_shared.reason = "not told";
        return d;
      }
    };
    return {std::make_unique<Held>(), process_end::OpenFailure::none};
  }
};

// Both keys are required in either order, and a third is refused even when it would be valid for
// end_process.
TEST(ProcessDetailsCommand, ExactlyAPidAndAStartTime) {
  const struct {
    const char* args;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {R"({"pid":1234,"start_time":42})", nullptr},
      {R"({"start_time":42,"pid":1234})", nullptr},
      {R"({"pid":1234})", "expected exactly pid and start_time"},
      {R"({"pid":1234,"start_time":42,"force":true})", "expected exactly pid and start_time"},
      {R"({"pid":0,"start_time":42})", "pid must be a whole number"},
      {R"({"pid":1234,"start_time":"42"})", "start_time must be a whole number"},
      {R"(null)", "expected exactly pid and start_time"},
  };
  for (const auto& c : cases) {
    OneProcess processes;
    const auto result = process_details_command(nlohmann::json::parse(c.args), processes);
    if (c.error == nullptr) {
      EXPECT_TRUE(result.ok) << c.args << ": " << result.error;
    } else {
      EXPECT_FALSE(result.ok) << c.args;
      EXPECT_TRUE(result.error.starts_with(std::string("invalid arguments for process_details: ") +
                                           c.error))
          << c.args << ": " << result.error;
      // Refused arguments must not cost even a look at the process.
      EXPECT_EQ(processes.opened, 0) << c.args << ": malformed arguments reached a process";
    }
  }
}

TEST(ProcessDetailsCommand, TheDetailsOrThatTheProcessEnded) {
  OneProcess processes;
  const auto shown = process_details_command({{"pid", 1234}, {"start_time", 42}}, processes);
  ASSERT_TRUE(shown.ok) << shown.error;
  // The whole object is compared, so a key that is added, missing or of another type fails. The
  // keys of the last two lines come from fields that details() left at their defaults.
  EXPECT_EQ(shown.payload, nlohmann::json::parse(R"({
    "ended": false, "ppid": 1, "started_at": 1797811200123, "threads": 2,
    "arguments": null, "executable": "/usr/bin/t\u00e9st", "user": "ada", "priority": "-5",
    "memory_private": 4096, "memory_shared": null,
    "withheld": {"arguments": "not yours", "memory_shared": "not told"},
    "arguments_total": 0, "command_line_bytes": 0, "arguments_cut": false,
    "executable_note": "", "started_by": null})"));
  // Another start time on the same pid, or a pid that names nothing: ended, never details.
  for (const auto& [pid, start] : {std::pair{1234, 43}, {1234, 41}, {999, 42}}) {
    // The start times 43 and 41 lie on either side of the real 42, so a comparison by order
    // instead of equality would let one of them through. Pid 999 takes the other way, where open
    // itself finds nothing.
    const auto ended = process_details_command({{"pid", pid}, {"start_time", start}}, processes);
    // That a process has ended is a successful answer, so ok stays true.
    ASSERT_TRUE(ended.ok) << ended.error;
    EXPECT_EQ(ended.payload, nlohmann::json::parse(R"({"ended":true})")) << pid << " " << start;
  }
}

// Appended after the first keys: how much command line there is, where the program file is not
// what its path names here, and who started a process that acts as another user.
TEST(ProcessDetailsCommand, TheCommandLinesTotalsTheProgramsPlaceAndWhoStartedIt) {
  process_end::Details cut;
  // Two arguments are kept while the total says 100003: to_json has to pass the total on and not
  // count the arguments it holds.
  cut.arguments.value = {"sh", "-c"};
  cut.arguments_total = 100003;
  cut.command_line_bytes = 100016;
  cut.arguments_cut = true;
  cut.executable.value = "/usr/bin/passwd";
  cut.executable_note = "in another mount namespace";
  cut.user.value = "root";
  cut.started_by = "ada";
  const auto out = to_json(cut);
  EXPECT_EQ(out["arguments_total"], 100003);
  EXPECT_EQ(out["command_line_bytes"], 100016);
  EXPECT_EQ(out["arguments_cut"], true);
  EXPECT_EQ(out["executable_note"], "in another mount namespace");
  EXPECT_EQ(out["started_by"], "ada");
}

// The details' refusal in another pid namespace names the details, not the ending.
TEST(ProcessDetailsCommand, TheNamespaceRefusalNamesTheDetails) {
  // Fails at open, before there is a handle, so the message can depend on nothing but the failure
  // and the command that met it.
  struct Elsewhere final : process_end::Processes {
    std::uint32_t own_pid() const override { return 7; }
    bool is_web_view_name(std::string_view) const override { return false; }
    process_end::Opened open(std::uint32_t) override {
      return {nullptr, process_end::OpenFailure::other_namespace};
    }
  } processes;
  const auto result = process_details_command({{"pid", 1234}, {"start_time", 42}}, processes);
  EXPECT_FALSE(result.ok);
  // The first check ties the error to the shared constant, the second to its wording, so a
  // constant changed to speak of ending would still fail.
  EXPECT_EQ(result.error, process_end::message::kOtherNamespaceDetails);
  EXPECT_TRUE(result.error.ends_with("halvix does not show its details")) << result.error;
}

TEST(ProcessDetailsCommand, TheApplicationAnswersToItsName) {
  // The command with the real processes: this test itself, described by its own start time.
  const auto result = app_command("process_details", {{"pid", ::getpid()}, {"start_time", 1}});
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->ok) << result->error;
  // This test is running, but it did not start at 1, so the process that was asked for counts as
  // ended. Halvix's own pid is not refused here, unlike in end_process.
  EXPECT_EQ(result->payload, nlohmann::json::parse(R"({"ended":true})"));
}

}  // namespace
}  // namespace halvix::app
