// The sample gate's held records over steady hidden cycles: no allocation once the ring has gone
// round. Its own program, since it replaces operator new to count them.
#include <gtest/gtest.h>

#include <string>

#include "../allocation_count.hpp"
#include "app/sample_gate.hpp"
#include "sample_gate_support.hpp"

namespace halvix::app {
namespace {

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

}  // namespace
}  // namespace halvix::app
