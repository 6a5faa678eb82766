// The page names each command and event once, in page/src/protocol.ts, and the native side once
// in its own headers: the two lists must be the same, or a call goes unanswered.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/end_process.hpp"
#include "app/process_actions.hpp"
#include "app/process_details.hpp"
#include "app/process_holdings.hpp"
#include "app/shown_view.hpp"
#include "app/system_info.hpp"
#include "monitor/metrics_sampler.hpp"
#include "shell/command_names.hpp"
#include "shell/events.hpp"

namespace halvix::app {
namespace {

// A constant counts only when written as export const, an upper-case name without digits, and a
// double-quoted text. A file that cannot be opened gives an empty set, so the comparison below
// fails rather than passing unnoticed.
std::set<std::string> page_names() {
  std::ifstream file(HALVIX_PAGE_PROTOCOL);
  std::stringstream text;
  text << file.rdbuf();
  // Kept in a named string because the regex iterators point into it throughout the loop.
  const std::string source = text.str();
  // The re delimiter is needed: the pattern holds a closing parenthesis followed by a quote, which
  // would end a plain raw string.
  static const std::regex constant(R"re(export const [A-Z_]+\s*=\s*"([^"]*)";)re");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), constant);
       it != std::sregex_iterator(); ++it)
    names.insert((*it)[1].str());
  return names;
}

TEST(ProtocolNames, ThePageCallsAndHearsWhatTheNativeSideNames) {
  const std::set<std::string> native = {
      shell::command_name("event", "listen"),
      shell::command_name("event", "unlisten"),
      shell::command_name("window", "set_theme"),
      shell::command_name("window", "request_close"),
      std::string(kSystemInfoCommand),
      std::string(kEndProcessCommand),
      std::string(kProcessDetailsCommand),
      std::string(kProcessFilesCommand),
      std::string(kProcessConnectionsCommand),
      std::string(kProcessMemoryMapsCommand),
      std::string(kProcessActionCommand),
      std::string(kProcessPriorityCommand),
      shell::command_name("opener", "reveal_item_in_dir"),
      std::string(kSetShownView),
      std::string(monitor::kMetricsEvent),
      std::string(monitor::kMetricsHistoryEvent),
      std::string(shell::kWindowVisibilityEvent),
  };
  // Sets compare both ways, so a name missing on either side fails; one written twice on the same
  // side does not show.
  EXPECT_EQ(page_names(), native);
  for (const std::string& name : native) {
    // A name that does not split is skipped; one that does must also be on the shell's list.
    if (const auto split = shell::split_command_name(name)) {
      EXPECT_TRUE(shell::is_listed_command(split->group, split->command)) << name;
    }
  }
}

}  // namespace
}  // namespace halvix::app
