// The opener's real path to the desktop: GIO's default handler for the address's scheme, with the
// address passed as one argument, never through a shell. A scratch XDG tree makes a recording
// script the default handler for https: and mailto:.
#include <gtest/gtest.h>

#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/configuration.hpp"
#include "shell/commands.hpp"
#include "shell/opener.hpp"

namespace halvix::shell {
namespace {

namespace fs = std::filesystem;

class OpenerThroughGio : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("halvix-opener-" + std::to_string(getpid()));
    fs::create_directories(root_ / "data/applications");
    fs::create_directories(root_ / "config");
    const auto recorder = root_ / "record.sh";
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"${HALVIX_TEST_PRIVATE-unset}\" >> '"
                            << (root_ / "environment").string() << "'\nprintf '%s\\n' \"$1\" >> '"
                            << (root_ / "opened").string() << "'\n";
    fs::permissions(recorder, fs::perms::owner_all);
    std::ofstream(root_ / "data/applications/halvix-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=recorder\nExec=" << recorder.string()
        << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n";
    std::ofstream(root_ / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=halvix-recorder.desktop\n"
           "x-scheme-handler/mailto=halvix-recorder.desktop\n";
    // Before GIO reads any of it: only our scratch tree counts.
    g_setenv("XDG_DATA_HOME", (root_ / "data").c_str(), TRUE);
    g_setenv("XDG_DATA_DIRS", (root_ / "data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), TRUE);
    g_setenv("XDG_CONFIG_DIRS", (root_ / "config").c_str(), TRUE);
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  // Lines the handler recorded, waiting (boundedly) for the launched process to write them.
  static std::vector<std::string> opened(std::size_t expected, const char* file = "opened") {
    std::vector<std::string> lines;
    for (int i = 0; i < 200 && lines.size() < expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      lines.clear();
      std::ifstream in(root_ / file);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
  }

  static fs::path root_;
};

fs::path OpenerThroughGio::root_;

// No file manager on the bus (here no bus at all) and no handler for folders in the scratch tree:
// the reveal fails, and says so to the page rather than only on stderr.
TEST_F(OpenerThroughGio, ARevealThatNothingCanShowIsAFailure) {
  g_setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), TRUE);
  Config config = app::make_configuration({});
  Dispatcher dispatcher(config, nullptr);
  auto opener = make_opener();
  for (auto& [name, handler] : opener->commands()) dispatcher.add("plugin:opener|" + name, handler);
  const auto result = dispatcher.dispatch(
      {1, "plugin:opener|reveal_item_in_dir", {{"path", (root_ / "record.sh").string()}}}, "main",
      "halvix://localhost/index.html");
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.error.starts_with("Failed to reveal " + (root_ / "record.sh").string()))
      << result.error;
}

TEST_F(OpenerThroughGio, HandsTheAddressVerbatimToTheDefaultHandler) {
  Config config = app::make_configuration({});
  Dispatcher dispatcher(config, nullptr);
  auto opener = make_opener();
  for (auto& [name, handler] : opener->commands()) dispatcher.add("plugin:opener|" + name, handler);
  const auto open = [&](const std::string& url) {
    return dispatcher.dispatch({1, "plugin:opener|open_url", {{"url", url}}}, "main",
                               "halvix://localhost/index.html");
  };
  // Shell syntax in an address is just text: nothing here may run.
  const std::string tricky = "https://example.com/a?q=$(touch%20pwned);x='1'&y=%22";
  EXPECT_TRUE(open(tricky).ok);
  EXPECT_TRUE(opener->open_link("mailto:someone@example.com", config));
  EXPECT_FALSE(open("file:///etc/passwd").ok);
  const auto lines = opened(2);
  std::multiset<std::string> got(lines.begin(), lines.end());
  EXPECT_EQ(got, (std::multiset<std::string>{tricky, "mailto:someone@example.com"}));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(OpenerThroughGio, LaunchedProgramsStartWithoutOurPrivateEnvironment) {
  fs::remove(root_ / "environment");
  g_setenv("HALVIX_TEST_PRIVATE", "ours", TRUE);
  keep_out_of_launched_programs("HALVIX_TEST_PRIVATE");
  auto opener = make_opener();
  EXPECT_TRUE(opener->open_link("mailto:private@example.com", app::make_configuration({})));
  EXPECT_EQ(opened(1, "environment"), std::vector<std::string>{"unset"});
  g_unsetenv("HALVIX_TEST_PRIVATE");
}

}  // namespace
}  // namespace halvix::shell
