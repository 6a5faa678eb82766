/*
 * Drives ShownView through its JSON command: accepted view names must switch the costly figures,
 * while malformed arguments must leave the current view as it was.
 */
#include "app/shown_view.hpp"

#include <gtest/gtest.h>

namespace halvix::app {
namespace {

using json = nlohmann::json;
using View = ShownView::View;

TEST(ShownView, EachViewChoosesItsCostlyFigures) {
  ShownView shown;
  EXPECT_EQ(shown.detail(), sysinfo::Detail{});  // the Dashboard, before the page says anything
  const struct {
    const char* view;
    sysinfo::Detail detail;
  } cases[] = {
      {"processes", {.processor_speed = false, .process_io = true}},
      {"resources", {.processor_speed = true, .process_io = false}},
      {"dashboard", {}},
  };
  // One object takes every row in turn, so flags must also be cleared: "dashboard" has to drop the
  // processor_speed that "resources" just set.
  for (const auto& c : cases) {
    EXPECT_TRUE(shown.command({{"view", c.view}}).ok) << c.view;
    EXPECT_EQ(shown.detail(), c.detail) << c.view;
  }
}

TEST(ShownView, AnythingElseIsRefusedAndChangesNothing) {
  ShownView shown;
  // Leaves the starting Dashboard first, so a refusal that fell back to it would be caught below.
  ASSERT_TRUE(shown.command({{"view", "processes"}}).ok);
  // Names match exactly, including case and spaces; a missing key or wrong JSON type must give a
  // failed result, not an exception.
  const json refused[] = {
      json::object(),
      {{"view", "Processes"}},
      {{"view", "processes "}},
      {{"view", ""}},
      {{"view", 2}},
      {{"view", nullptr}},
      {{"view", {"processes"}}},
      json::array({"processes"}),
      "processes",
      nullptr,
  };
  for (const json& args : refused) {
    const shell::CommandResult result = shown.command(args);
    EXPECT_FALSE(result.ok) << args.dump();
    EXPECT_FALSE(result.error.empty()) << args.dump();
    EXPECT_EQ(shown.view(), View::processes) << args.dump();
  }
}

}  // namespace
}  // namespace halvix::app
