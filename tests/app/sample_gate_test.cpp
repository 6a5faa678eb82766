#include "app/sample_gate.hpp"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../allocation_count.hpp"

namespace halvix::app {
namespace {

constexpr std::string_view kWhole = "metrics-update";
constexpr std::string_view kHistory = "metrics-history";

struct Sent {
  std::vector<std::string> events;  // "EVENT PAYLOAD"
  SampleGate::Emit emit() {
    return [this](std::string_view event, const std::string& json) {
      events.push_back(std::string(event) + " " + json);
      return true;
    };
  }
};

std::string history(int from, int to) {
  std::string out = std::string(kHistory) + " [";
  for (int i = from; i <= to; ++i) out += (i > from ? "," : "") + std::to_string(i);
  return out + "]";
}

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

// The ring the held records sit in: hidden again after a hand-over it starts afresh, and records
// of a steady size are written over in place, the history's text too, so that a hidden page's
// cycle allocates nothing once the ring has gone round.
TEST(SampleGate, HeldRecordsAreWrittenOverInPlace) {
  Sent sent;
  SampleGate gate;
  gate.set_emit(sent.emit());
  gate.set_shown(false);
  for (int i = 1; i <= 70; ++i) gate.pass(kHistory, std::to_string(i % 10));
  gate.set_shown(true);
  gate.set_shown(false);
  for (int i = 1; i <= 3; ++i) gate.pass(kHistory, std::to_string(i));
  gate.set_shown(true);
  ASSERT_EQ(sent.events.size(), 2u);
  EXPECT_EQ(sent.events[1], history(1, 3));

  std::size_t emitted = 0;
  gate.set_emit([&emitted](std::string_view, const std::string& json) {
    emitted += json.size();
    return true;
  });
  const std::string record(3000, 'r');
  std::size_t counted = 0;
  for (int round = 0; round < 3; ++round) {
    gate.set_shown(false);
    for (std::size_t i = 0; i < 2 * SampleGate::kHeld; ++i) {
      const std::size_t before = halvix::testing::allocations.load();
      gate.pass(kHistory, record);
      if (round > 0 || i >= SampleGate::kHeld)
        counted += halvix::testing::allocations.load() - before;
    }
    const std::size_t before = halvix::testing::allocations.load();
    gate.set_shown(true);
    if (round > 0) counted += halvix::testing::allocations.load() - before;
  }
  EXPECT_EQ(counted, 0u);
  EXPECT_EQ(emitted, 3 * (SampleGate::kHeld * (record.size() + 1) + 1));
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
