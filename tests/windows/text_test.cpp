/*
 * Runs each row of the shared tables through the text functions and compares the resulting
 * strings, so a new case needs only a new row.
 */
#include "text.hpp"

#include <gtest/gtest.h>

#include "text_cases.hpp"

namespace halvix::sysinfo::windows {
namespace {

TEST(Utf16ToUtf8, ConvertsEveryLengthAndReplacesUnpairedSurrogates) {
  for (const auto& c : cases::kUtf16) EXPECT_EQ(utf16_to_utf8(c.input), c.expected) << c.what;
}

TEST(ProcessName, UsesTheImageNameOrTheNamesForUnnamedProcesses) {
  // Pids 0 and 4 each label two rows, told apart by their image.
  for (const auto& c : cases::kNames) EXPECT_EQ(process_name(c.pid, c.image), c.expected) << c.pid;
}

}  // namespace
}  // namespace halvix::sysinfo::windows
