#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "app/command_router.hpp"
#include "app/system_info.hpp"

namespace halvix::app {
namespace {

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
  EXPECT_EQ(json.size(), 4u);
  EXPECT_EQ(json.at("username"), info.username);
}

TEST(SystemInfo, TheCommandAlsoNamesHalvixsOwnPid) {
  const auto answer = app_command(kSystemInfoCommand, nlohmann::json::object());
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->ok) << answer->error;
  // The page tells its own rows by it; the three texts stay as they were.
  EXPECT_EQ(answer->payload.at("pid"), static_cast<std::uint32_t>(::getpid()));
  EXPECT_FALSE(answer->payload.at("username").get<std::string>().empty());
}

}  // namespace
}  // namespace halvix::app
