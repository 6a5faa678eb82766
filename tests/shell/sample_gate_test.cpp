#include "app/sample_gate.hpp"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace halvix::app {
namespace {

struct Sent {
  std::vector<std::string> payloads;
  SampleGate::Emit emit() {
    return [this](std::string_view event, const std::string& json) {
      EXPECT_EQ(event, "metrics-update");
      payloads.push_back(json);
      return true;
    };
  }
};

std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(std::to_string(i));
  return out;
}

// Seen, a sample goes through at once; hidden, samples wait and go, oldest first, the moment the
// page is seen again, before the next one; beyond what the histories keep the oldest give way.
TEST(SampleGate, HoldsWhileHiddenAndPassesOnInOrderWhenShown) {
  const struct {
    const char* what;
    int hidden_samples;
    std::vector<std::string> released;
  } cases[] = {
      {"none while hidden", 0, {}},
      {"three", 3, numbered(1, 3)},
      {"as many as are kept", 60, numbered(1, 60)},
      {"more: the newest are kept", 75, numbered(16, 75)},
  };
  for (const auto& c : cases) {
    Sent sent;
    SampleGate gate;
    gate.set_emit(sent.emit());
    EXPECT_TRUE(gate.pass("metrics-update", "0"));
    EXPECT_EQ(sent.payloads, std::vector<std::string>{"0"}) << c.what;
    gate.set_shown(false);
    for (int i = 1; i <= c.hidden_samples; ++i)
      EXPECT_TRUE(gate.pass("metrics-update", std::to_string(i)));
    EXPECT_EQ(sent.payloads.size(), 1u) << c.what << ": nothing reaches a hidden page";
    gate.set_shown(false);  // said again: still nothing
    EXPECT_EQ(sent.payloads.size(), 1u) << c.what;
    gate.set_shown(true);
    EXPECT_TRUE(gate.pass("metrics-update", "next"));
    std::vector<std::string> expected{"0"};
    expected.insert(expected.end(), c.released.begin(), c.released.end());
    expected.push_back("next");
    EXPECT_EQ(sent.payloads, expected) << c.what;
    EXPECT_EQ(gate.held(), 0u) << c.what;
  }
}

// Without a place to send to (before the sampler starts, after it ends) nothing is kept.
TEST(SampleGate, WithoutAnEmitterNothingIsPassedOrKept) {
  SampleGate gate;
  EXPECT_FALSE(gate.pass("metrics-update", "1"));
  Sent sent;
  gate.set_emit(sent.emit());
  gate.set_shown(false);
  EXPECT_TRUE(gate.pass("metrics-update", "2"));
  gate.set_emit(nullptr);
  EXPECT_EQ(gate.held(), 0u);
  gate.set_shown(true);
  EXPECT_TRUE(sent.payloads.empty());
}

// The sampler passes samples while the shell hides and shows the page: none overtakes another,
// and the last one arrives.
TEST(SampleGate, NoSampleOvertakesAnotherAcrossThreads) {
  std::vector<int> order;
  SampleGate gate;
  gate.set_emit([&order](std::string_view, const std::string& json) {
    order.push_back(std::stoi(json));
    return true;
  });
  std::atomic<bool> done{false};
  std::thread shell([&] {
    for (bool shown = false; !done.load(); shown = !shown) gate.set_shown(shown);
  });
  for (int i = 1; i <= 20000; ++i) gate.pass("metrics-update", std::to_string(i));
  done = true;
  shell.join();
  gate.set_shown(true);
  ASSERT_FALSE(order.empty());
  for (std::size_t i = 1; i < order.size(); ++i) ASSERT_LT(order[i - 1], order[i]) << i;
  EXPECT_EQ(order.back(), 20000);
}

}  // namespace
}  // namespace halvix::app
