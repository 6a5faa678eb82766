/*
 * Holds process_name to the shared naming cases, printing the pid of a row whose bytes differ.
 */
#include "process_name.hpp"

#include <gtest/gtest.h>

#include "name_cases.hpp"

namespace halvix::sysinfo::windows {
namespace {

TEST(ProcessName, UsesTheImageNameOrTheNamesForUnnamedProcesses) {
  for (const auto& c : cases::kNames) EXPECT_EQ(process_name(c.pid, c.image), c.expected) << c.pid;
}

}  // namespace
}  // namespace halvix::sysinfo::windows
