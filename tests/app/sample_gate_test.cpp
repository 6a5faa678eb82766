#include "app/sample_gate.hpp"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sample_gate_support.hpp"

namespace halvix::app {
namespace {

// Seen, a whole record goes through at once; hidden, records wait and go, oldest first and as one
// history event, the moment the page is seen again, before the next one; beyond what the
// histories keep the oldest give way. A record without its list is never a metrics-update.
TEST(SampleGate, HoldsWhileHiddenAndHandsTheHistoryOverWhenShown) {
  const struct {
    const char* what;
    int hidden_samples;
    std::string_view hidden_event;
    std::vector<std::string> released;
  } cases[] = {
      {"none while hidden", 0, kHistory, {}},
      {"three", 3, kHistory, {history(1, 3)}},
      {"as many as are kept", 60, kHistory, {history(1, 60)}},
      {"more: the newest are kept", 75, kHistory, {history(16, 75)}},
      // A cycle that began while the page was seen ends after it was hidden.
      {"whole records taken while hidden", 2, kWhole, {history(1, 2)}},
  };
  for (const auto& c : cases) {
    Sent sent;
    SampleGate gate;
    gate.set_emit(sent.emit());
    EXPECT_TRUE(gate.pass(kWhole, "0"));
    EXPECT_EQ(sent.events, std::vector<std::string>{"metrics-update 0"}) << c.what;
    gate.set_shown(false);
    for (int i = 1; i <= c.hidden_samples; ++i)
      EXPECT_TRUE(gate.pass(c.hidden_event, std::to_string(i)));
    EXPECT_EQ(sent.events.size(), 1u) << c.what << ": nothing reaches a hidden page";
    gate.set_shown(false);  // said again: still nothing
    EXPECT_EQ(sent.events.size(), 1u) << c.what;
    gate.set_shown(true);
    EXPECT_TRUE(gate.pass(kWhole, "9"));
    std::vector<std::string> expected{"metrics-update 0"};
    expected.insert(expected.end(), c.released.begin(), c.released.end());
    expected.push_back("metrics-update 9");
    EXPECT_EQ(sent.events, expected) << c.what;
    EXPECT_EQ(gate.held(), 0u) << c.what;
  }
}

// The page was seen again while a cycle that read no process ran: its record reaches the
// histories at once, and the page's latest whole record stays the one it has.
TEST(SampleGate, ARecordWithoutItsListGoesToTheHistoriesEvenWhenSeen) {
  Sent sent;
  SampleGate gate;
  gate.set_emit(sent.emit());
  gate.set_shown(false);
  EXPECT_TRUE(gate.pass(kHistory, "1"));
  gate.set_shown(true);
  EXPECT_TRUE(gate.pass(kHistory, "2"));
  EXPECT_TRUE(gate.pass(kWhole, "3"));
  EXPECT_EQ(sent.events,
            (std::vector<std::string>{history(1, 1), history(2, 2), "metrics-update 3"}));
}

// Without a place to send to (before the sampler starts, after it ends) nothing is kept.
TEST(SampleGate, WithoutAnEmitterNothingIsPassedOrKept) {
  SampleGate gate;
  EXPECT_FALSE(gate.pass(kWhole, "1"));
  EXPECT_FALSE(gate.pass(kHistory, "1"));
  Sent sent;
  gate.set_emit(sent.emit());
  gate.set_shown(false);
  EXPECT_TRUE(gate.pass(kWhole, "2"));
  gate.set_emit(nullptr);
  EXPECT_EQ(gate.held(), 0u);
  gate.set_shown(true);
  EXPECT_TRUE(sent.events.empty());
}

// The sampler passes samples while the shell hides and shows the page: none overtakes another,
// whichever event carries it, and the last one arrives.
TEST(SampleGate, NoSampleOvertakesAnotherAcrossThreads) {
  std::vector<int> order;
  SampleGate gate;
  gate.set_emit([&order](std::string_view event, const std::string& json) {
    if (event == kWhole) {
      order.push_back(std::stoi(json));
      return true;
    }
    EXPECT_EQ(event, kHistory);
    EXPECT_EQ(json.front(), '[');
    for (std::size_t at = 1; at < json.size(); at = json.find(',', at) + 1) {
      order.push_back(std::stoi(json.substr(at)));
      if (json.find(',', at) == std::string::npos) break;
    }
    return true;
  });
  std::atomic<bool> done{false};
  std::thread shell([&] {
    for (bool shown = false; !done.load(); shown = !shown) gate.set_shown(shown);
  });
  for (int i = 1; i <= 20000; ++i) gate.pass(i % 3 == 0 ? kHistory : kWhole, std::to_string(i));
  done = true;
  shell.join();
  gate.set_shown(true);
  ASSERT_FALSE(order.empty());
  for (std::size_t i = 1; i < order.size(); ++i) ASSERT_LT(order[i - 1], order[i]) << i;
  EXPECT_EQ(order.back(), 20000);
}

}  // namespace
}  // namespace halvix::app
