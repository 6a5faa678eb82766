// The account names of process owners: the service accounts at once, any other SID by its text
// until the worker has asked the system, and never a lookup on the caller's thread.
#include "sysinfo/windows/account_names.hpp"

#include <atomic>
#include <chrono>
#include <latch>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace halvix::sysinfo::windows {
namespace {

using namespace std::string_literals;

// Binary SIDs: revision 1, N sub-authorities, the NT authority, then each sub-authority.
const std::string kSystem("\x01\x01\x00\x00\x00\x00\x00\x05\x12\x00\x00\x00", 12);
const std::string kLocalService("\x01\x01\x00\x00\x00\x00\x00\x05\x13\x00\x00\x00", 12);
const std::string kNetworkService("\x01\x01\x00\x00\x00\x00\x00\x05\x14\x00\x00\x00", 12);
const std::string kUser("\x01\x02\x00\x00\x00\x00\x00\x05\x15\x00\x00\x00\xe9\x03\x00\x00", 16);
const std::string kDeleted("\x01\x02\x00\x00\x00\x00\x00\x05\x15\x00\x00\x00\xea\x03\x00\x00", 16);

TEST(AccountNames, ServiceAccountsAreKnownWithoutALookup) {
  const struct {
    std::string sid;
    std::optional<std::string_view> name;
  } cases[] = {
      {kSystem, "SYSTEM"},
      {kLocalService, "LOCAL SERVICE"},
      {kNetworkService, "NETWORK SERVICE"},
      {std::string("\x01\x01\x00\x00\x00\x00\x00\x05\x12\x01\x00\x00", 12), std::nullopt},  // 274
      {std::string("\x01\x01\x00\x00\x00\x00\x00\x10\x12\x00\x00\x00", 12),
       std::nullopt},  // other authority
      {std::string("\x01\x01\x00\x00\x00\x00\x00\x05\x12\x00\x00", 11), std::nullopt},  // cut short
      {kUser, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(well_known_account(c.sid), c.name);

  std::atomic<int> lookups = 0;
  AccountNames names([&](const std::string&) { return ++lookups, std::optional("x"s); },
                     [](const std::string&) { return "text"s; });
  std::string out;
  names.name(kSystem, out);
  EXPECT_EQ(out, "SYSTEM");
  names.name(kNetworkService, out);
  EXPECT_EQ(out, "NETWORK SERVICE");
  EXPECT_EQ(lookups, 0);
}

// The name once it differs from `first`, or as it stands after a long wait.
std::string settled(AccountNames& names, const std::string& sid, const std::string& first) {
  std::string out;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    names.name(sid, out);
    if (out != first) return out;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < until);
  return out;
}

// A lookup that hangs (an unreachable domain controller) holds up no caller: the SID's text is
// the answer meanwhile, and the name replaces it once it comes. Each SID is asked once; one the
// system cannot name keeps its text.
TEST(AccountNames, SlowLookupsHoldUpNoCallerAndAreAskedOnce) {
  std::latch release(1);
  std::atomic<int> lookups = 0;
  AccountNames names(
      [&](const std::string& sid) -> std::optional<std::string> {
        ++lookups;
        release.wait();
        if (sid == kDeleted) return std::nullopt;
        return "DOMAIN\\someone"s;
      },
      [](const std::string& sid) { return sid == kUser ? "S-1-5-21-1001"s : "S-1-5-21-1002"s; });
  std::string out;
  names.name(kUser, out);  // returns while the lookup hangs
  EXPECT_EQ(out, "S-1-5-21-1001");
  names.name(kDeleted, out);
  EXPECT_EQ(out, "S-1-5-21-1002");
  names.name(kUser, out);
  EXPECT_EQ(out, "S-1-5-21-1001");
  release.count_down();
  EXPECT_EQ(settled(names, kUser, "S-1-5-21-1001"), "DOMAIN\\someone");
  // The deleted account's lookup comes after the user's; its text stays.
  for (int i = 0; i < 4000 && lookups < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  names.name(kDeleted, out);
  EXPECT_EQ(out, "S-1-5-21-1002");
  names.name(kUser, out);
  EXPECT_EQ(out, "DOMAIN\\someone");
  EXPECT_EQ(lookups, 2);
}

// The object can end while lookups still wait to be made: its worker stops between two of
// them (a worker that missed the stop hangs this test; one left running is a use after free
// for the sanitizers).
TEST(AccountNames, EndsWithLookupsQueued) {
  std::atomic<int> lookups = 0;
  {
    AccountNames names(
        [&](const std::string&) {
          ++lookups;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          return std::optional("x"s);
        },
        [](const std::string& sid) { return sid; });
    std::string out;
    for (char c = 'a'; c <= 'z'; ++c) names.name(std::string(16, c), out);
  }
  EXPECT_LT(lookups, 26);  // stopped before the queue's end, not run out
}

}  // namespace
}  // namespace halvix::sysinfo::windows
