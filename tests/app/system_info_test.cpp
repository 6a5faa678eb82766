/*
 * Checks how a system's name is taken out of os-release text, then what the system information
 * command answers. The parsing test runs on fixed texts; the others run against the real machine,
 * so they ask for texts that are not empty rather than for given values. The last one feeds the
 * answer's signal names back into the parser of process actions.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "app/command_router.hpp"
#include "app/process_actions.hpp"
#include "app/system_info.hpp"

namespace halvix::app {
namespace {

// Double quotes drop the backslash of an escape, so \$x gives $x, while single quotes keep it. The
// last assignment wins, a carriage return at the line's end is dropped, and an unterminated value
// keeps its opening quote.
TEST(OsRelease, PrettyNameWithShellQuoting) {
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Single quoted \\\"'\n", "Single quoted \\\""},
      {"PRETTY_NAME=Bare\n", "Bare"},
      {"PRETTY_NAME=\"Esc \\\"q\\\" \\\\ \\$x\"\r\n", "Esc \"q\" \\ $x"},
      {"# PRETTY_NAME=\"comment\"\nID=x\n", ""},
      {"XPRETTY_NAME=\"no\"\n", ""},
      {"PRETTY_NAME=\"unterminated\n", "\"unterminated"},
      {"PRETTY_NAME=\"first\"\nPRETTY_NAME=\"second\"", "second"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pretty_name(c.text), c.name) << c.text;
}

TEST(SystemInfo, AnswersAllThreeTexts) {
  const auto info = read_system_info();
  EXPECT_FALSE(info.username.empty());
  EXPECT_FALSE(info.hostname.empty());
  EXPECT_FALSE(info.os.empty());
  const auto json = to_json(info);
  // Pins the number of fields, so adding one to the answer means changing this too.
  EXPECT_EQ(json.size(), 5u);
  EXPECT_EQ(json.at("username"), info.username);
}

TEST(SystemInfo, TheCommandAlsoNamesHalvixsOwnPid) {
  const auto answer = app_command(kSystemInfoCommand, nlohmann::json::object());
  // ASSERT rather than EXPECT, since the lines below dereference the optional.
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->ok) << answer->error;
  // The page tells its own rows by it; the three texts stay as they were.
  EXPECT_EQ(answer->payload.at("pid"), static_cast<std::uint32_t>(::getpid()));
  EXPECT_FALSE(answer->payload.at("username").get<std::string>().empty());
}

// The page offers exactly the signals that process_action takes: on Linux the seven by name.
TEST(SystemInfo, TheCommandNamesTheSignalsThatProcessActionTakes) {
  const auto answer = app_command(kSystemInfoCommand, nlohmann::json::object());
  ASSERT_TRUE(answer.has_value() && answer->ok);
  const auto signals = answer->payload.at("signals").get<std::vector<std::string>>();
  // Vectors compare in order, so rearranging the signals fails as well.
  EXPECT_EQ(signals, (std::vector<std::string>{"SIGTERM", "SIGINT", "SIGHUP", "SIGQUIT", "SIGKILL",
                                               "SIGUSR1", "SIGUSR2"}));
  for (const std::string& name : signals) {
    const auto parsed = parse_action_request({{"pid", 2}, {"start_time", 1}, {"action", name}});
    EXPECT_TRUE(std::holds_alternative<process_end::Request>(parsed)) << name;
  }
}

}  // namespace
}  // namespace halvix::app
