#include "app/shown_view.hpp"

#include <gtest/gtest.h>

namespace halvix::app {
namespace {

using json = nlohmann::json;
using View = ShownView::View;

TEST(ShownView, EachViewChoosesItsCostlyFigures) {
  ShownView shown;
  EXPECT_EQ(shown.request(), sysinfo::Request{});  // the Dashboard, before the page says anything
  const struct {
    const char* view;
    sysinfo::Request request;
  } cases[] = {
      {"processes", {.processor_speed = false, .process_io = true}},
      {"resources",
       {.processor_speed = true,
        .process_io = false,
        .device_details = true,
        .gpu_figures = true,
        .filesystems = true}},
      {"dashboard", {}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(shown.command({{"view", c.view}}).ok) << c.view;
    EXPECT_EQ(shown.request(), c.request) << c.view;
  }
}

// A shown page gets the whole list on every view and a hidden one reads no process. The
// sampler is woken exactly when more is wanted: the page seen again, the I/O counters that
// only Processes shows, or the devices' details that only Resources shows.
TEST(ShownView, ShownAndViewChooseTheProcessDemandAndWakeForMore) {
  using enum sysinfo::ProcessDemand;
  ShownView shown;
  EXPECT_EQ(shown.request().processes, list);  // the Dashboard, before the page says anything
  const struct {
    json args;
    sysinfo::ProcessDemand demand;
    bool woken;
  } steps[] = {
      {{{"view", "resources"}}, list, true},
      {{{"view", "processes"}}, list, true},
      {{{"view", "processes"}, {"shown", true}}, list, false},  // said again: nothing new
      {{{"view", "resources"}}, list, true},
      {{{"view", "processes"}, {"shown", false}}, none, false},
      {{{"view", "dashboard"}, {"shown", false}}, none, false},
      {{{"view", "processes"}, {"shown", false}}, none, false},
      {{{"view", "processes"}, {"shown", true}}, list, true},  // shown again on Processes
      {{{"view", "dashboard"}}, list, false},
      {{{"view", "dashboard"}, {"shown", false}}, none, false},
      {{{"view", "dashboard"}, {"shown", true}}, list, true},  // shown again on the Dashboard
      {{{"view", "resources"}, {"shown", false}}, none, false},
      {{{"view", "resources"}}, list, true},
      {{{"view", "dashboard"}}, list, false},
  };
  std::stop_source never;
  for (const auto& step : steps) {
    ASSERT_TRUE(shown.command(step.args).ok) << step.args.dump();
    EXPECT_EQ(shown.request().processes, step.demand) << step.args.dump();
    EXPECT_EQ(shown.wakeup().wait(never.get_token(), std::chrono::nanoseconds(0)), step.woken)
        << step.args.dump();
  }
  ASSERT_TRUE(shown.command({{"view", "resources"}, {"shown", false}}).ok);
  EXPECT_EQ(shown.request(), sysinfo::Request{.processes = none})
      << "a hidden page asks for nothing costly";
}

TEST(ShownView, AnythingElseIsRefusedAndChangesNothing) {
  ShownView shown;
  ASSERT_TRUE(shown.command({{"view", "processes"}}).ok);
  const json refused[] = {
      json::object(),
      {{"view", "Processes"}},
      {{"view", "processes "}},
      {{"view", ""}},
      {{"view", 2}},
      {{"view", nullptr}},
      {{"view", {"processes"}}},
      {{"view", "dashboard"}, {"shown", "false"}},
      {{"view", "dashboard"}, {"shown", 0}},
      {{"view", "dashboard"}, {"shown", nullptr}},
      json::array({"processes"}),
      "processes",
      nullptr,
  };
  for (const json& args : refused) {
    const shell::CommandResult result = shown.command(args);
    EXPECT_FALSE(result.ok) << args.dump();
    EXPECT_FALSE(result.error.empty()) << args.dump();
    EXPECT_EQ(shown.view(), View::processes) << args.dump();
    EXPECT_TRUE(shown.shown()) << args.dump();
  }
}

}  // namespace
}  // namespace halvix::app
