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
  int opened = 0;
  std::uint32_t own_pid() const override { return 7; }
  bool is_web_view_name(std::string_view) const override { return false; }
  process_end::Opened open(std::uint32_t pid) override {
    ++opened;
    if (pid != 1234) return {nullptr, process_end::OpenFailure::gone};
    struct Held final : process_end::Held {
      std::optional<process_end::Facts> facts() override {
        return process_end::Facts{42, process_end::Owner::other_user, false, {}};
      }
      process_end::Sent send(process_end::Mode) override { return process_end::Sent::failed; }
      std::optional<int> priority() override { return 0; }
      process_end::Sent set_priority(int) override { return process_end::Sent::failed; }
      std::optional<process_end::Details> details() override {
        process_end::Details d;
        d.ppid = 1;
        d.started_at = 1797811200123;
        d.threads = 2;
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
      EXPECT_EQ(processes.opened, 0) << c.args << ": malformed arguments reached a process";
    }
  }
}

TEST(ProcessDetailsCommand, TheDetailsOrThatTheProcessEnded) {
  OneProcess processes;
  const auto shown = process_details_command({{"pid", 1234}, {"start_time", 42}}, processes);
  ASSERT_TRUE(shown.ok) << shown.error;
  EXPECT_EQ(shown.payload, nlohmann::json::parse(R"({
    "ended": false, "ppid": 1, "started_at": 1797811200123, "threads": 2,
    "arguments": null, "executable": "/usr/bin/t\u00e9st", "user": "ada", "priority": "-5",
    "memory_private": 4096, "memory_shared": null,
    "withheld": {"arguments": "not yours", "memory_shared": "not told"}})"));
  // Another start time on the same pid, or a pid that names nothing: ended, never details.
  for (const auto& [pid, start] : {std::pair{1234, 43}, {1234, 41}, {999, 42}}) {
    const auto ended = process_details_command({{"pid", pid}, {"start_time", start}}, processes);
    ASSERT_TRUE(ended.ok) << ended.error;
    EXPECT_EQ(ended.payload, nlohmann::json::parse(R"({"ended":true})")) << pid << " " << start;
  }
}

TEST(ProcessDetailsCommand, TheApplicationAnswersToItsName) {
  // The command with the real processes: this test itself, described by its own start time.
  const auto result = app_command("process_details", {{"pid", ::getpid()}, {"start_time", 1}});
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->ok) << result->error;
  EXPECT_EQ(result->payload, nlohmann::json::parse(R"({"ended":true})"));
}

}  // namespace
}  // namespace halvix::app
