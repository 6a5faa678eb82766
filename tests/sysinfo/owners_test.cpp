// Who started each process and who runs it: the decisions every backend shares.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sysinfo/owners.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo {
namespace {

struct Row {
  std::uint32_t pid;
  std::uint64_t start;
  std::uint32_t ppid;
};
// One listing and the ppid that settle_parents must leave in place for each pid; a rejected parent
// becomes 0.
struct ParentCase {
  const char* what;
  std::vector<Row> listing;
  std::map<std::uint32_t, std::uint32_t> parents;  // pid -> the parent kept
};

// In the second case pid 8 started at 100 but pid 7 at 500, so 7 cannot be its parent and the ppid
// becomes 0. In the last, 30 (start 9) keeps 10 (start 3), while 11 (start 1) loses it.
const ParentCase kParentCases[] = {
    {"a parent that started first is kept",
     {{1, 10, 0}, {20, 30, 1}, {21, 30, 20}},
     {{1, 0}, {20, 1}, {21, 20}}},
    {"a parent that started later holds a reused pid",
     {{7, 500, 0}, {8, 100, 7}},
     {{7, 0}, {8, 0}}},
    {"a parent absent from the listing is kept for the page to place", {{40, 5, 39}}, {{40, 39}}},
    {"a process is not its own parent", {{0, 0, 0}, {4, 0, 4}}, {{0, 0}, {4, 0}}},
    {"the order of the listing does not matter",
     {{30, 9, 10}, {10, 3, 1}, {11, 1, 10}, {1, 2, 0}},
     {{30, 10}, {10, 1}, {11, 0}, {1, 0}}},
};

TEST(Parents, AParentMustHaveStartedFirst) {
  // One buffer serves every case, so entries left from an earlier listing must not sway a later
  // one.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> scratch;
  for (const ParentCase& c : kParentCases) {
    std::vector<Process> listing;
    for (const Row& r : c.listing) {
      Process& p = listing.emplace_back();
      p.pid = r.pid;
      p.start_time = r.start;
      p.ppid = r.ppid;
    }
    settle_parents(listing, scratch);
    std::map<std::uint32_t, std::uint32_t> kept;
    for (const Process& p : listing) kept[p.pid] = p.ppid;
    EXPECT_EQ(kept, c.parents) << c.what;
  }
}

TEST(OwnerNames, AsksOncePerIdAndNamesTheUnknown) {
  std::vector<std::uint32_t> asked;
  // The first callback looks an id up and records the call; both nullopt and an empty name must
  // fall through to the second, which gives "#7" for 7.
  OwnerNames<std::uint32_t> names(
      [&](const std::uint32_t& id) -> std::optional<std::string> {
        asked.push_back(id);
        if (id == 1000) return "ada";
        if (id == 7) return "";  // an account without a name
        return std::nullopt;
      },
      [](const std::uint32_t& id) { return "#" + std::to_string(id); });
  EXPECT_EQ(names.name(1000), "ada");
  EXPECT_EQ(names.name(1000), "ada");
  EXPECT_EQ(names.name(4242), "#4242");
  EXPECT_EQ(names.name(7), "#7");
  EXPECT_EQ(names.name(4242), "#4242");
  // A new id is asked as it appears; a known one never again.
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{1000, 4242, 7}));
  // Addresses are compared, not text: the loop adds 99 ids (7 is already known), and storage that
  // moved its strings while growing would break this reference.
  const std::string& kept = names.name(1000);
  for (std::uint32_t id = 0; id < 100; ++id) names.name(id);
  EXPECT_EQ(&kept, &names.name(1000)) << "a name handed out stays where it is";
}

}  // namespace
}  // namespace halvix::sysinfo
