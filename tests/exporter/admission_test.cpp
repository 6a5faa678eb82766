// Who keeps a place when a new connection finds none: the rules that keep a scraper served
// through floods of silent and reconnecting connections, on a clock of the test's own.
#include "exporter/admission.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace halvix::exporter {
namespace {

using namespace std::chrono_literals;
using Clock = Admission::Clock;

const Clock::time_point kStart = Clock::time_point{} + 1h;

// Connections named by number; each one's socket is its number too.
struct Table {
  Admission admission;
  int next = 1;

  explicit Table(AdmissionLimits limits) : admission(limits) {}

  static Admission::Id id(int n) {
    return reinterpret_cast<Admission::Id>(static_cast<intptr_t>(n));
  }

  // A new connection: its number, or 0 when refused; `made_way` is the one closed for it, or
  // kTurnedAway when it holds no place.
  static constexpr int kTurnedAway = -1;
  int arrive(const std::string& peer, Clock::time_point now, int* made_way = nullptr) {
    const Admission::Decision d = admission.arrive(peer, now);
    if (made_way != nullptr) *made_way = d.turn_away ? kTurnedAway : d.make_way.value_or(0);
    if (d.make_way) admission.closed(id(*d.make_way), now);
    if (!d.admit) return 0;
    const int n = next++;
    admission.opened(id(n), n, peer, now, now + 5s);
    return n;
  }
  void request(int n, Clock::time_point now) { admission.answering(id(n), now); }
  void answered(int n, Clock::time_point now) { admission.waiting(id(n), now + 2min); }
};

AdmissionLimits small() {
  AdmissionLimits limits;
  limits.connections = 4;
  limits.connections_per_address = 2;
  limits.suspect_after = 2;
  return limits;
}

TEST(Admission, WhoMakesWayForANewcomer) {
  const struct {
    const char* name;
    // The four places: from which address, opened how long before the newcomer, and whether a
    // request has arrived (1: being answered, 2: answered and kept alive).
    struct Place {
      const char* peer;
      Clock::duration age;
      int requested;
    } places[4];
    const char* newcomer;
    int made_way;  // 1 to 4, or none: the newcomer is turned away (told to come back)
  } cases[] = {
      {"a silent one past its grace goes",
       {{"a", 2s, 1}, {"b", 2s, 0}, {"c", 100ms, 0}, {"d", 2s, 2}},
       "e",
       2},
      {"of those past their grace, the one nearest its deadline",
       {{"a", 3s, 0}, {"b", 4s, 0}, {"c", 2s, 0}, {"d", 2s, 2}},
       "e",
       2},
      {"silent ones within their grace keep their places",
       {{"a", 10ms, 0}, {"b", 20ms, 0}, {"c", 50ms, 0}, {"d", 900ms, 0}},
       "e",
       Table::kTurnedAway},
      {"then a kept-alive one makes way",
       {{"a", 10ms, 0}, {"b", 20ms, 0}, {"c", 50ms, 2}, {"d", 900ms, 0}},
       "e",
       3},
      {"one being answered never does",
       {{"a", 10s, 1}, {"b", 10s, 1}, {"c", 10s, 1}, {"d", 10s, 1}},
       "e",
       Table::kTurnedAway},
      {"at its share, an address loses its own silent place past its grace",
       {{"a", 2s, 0}, {"a", 20ms, 1}, {"c", 2s, 0}},
       "a",
       1},
      {"at its share, an address loses its own kept-alive place, even within its grace",
       {{"a", 10ms, 2}, {"a", 20ms, 0}, {"c", 2s, 0}},
       "a",
       1},
      {"at its share, its own within their grace may be sending their requests",
       {{"a", 10ms, 0}, {"a", 20ms, 1}, {"c", 2s, 0}},
       "a",
       Table::kTurnedAway},
      {"at its share, never its one being answered",
       {{"a", 10s, 1}, {"a", 20s, 1}, {"c", 2s, 0}},
       "a",
       Table::kTurnedAway},
  };
  for (const auto& c : cases) {
    Table table(small());
    const Clock::time_point now = kStart + 1min;
    for (const auto& place : c.places) {
      if (place.peer == nullptr) continue;
      const int n = table.arrive(place.peer, now - place.age);
      ASSERT_NE(n, 0) << c.name;
      if (place.requested >= 1) table.request(n, now - place.age);
      if (place.requested == 2) table.answered(n, now - place.age);
    }
    int made_way = 0;
    const int newcomer = table.arrive(c.newcomer, now, &made_way);
    EXPECT_EQ(made_way, c.made_way) << c.name;
    EXPECT_NE(newcomer, 0) << c.name;
    EXPECT_EQ(table.admission.turned_away(Table::id(newcomer)), c.made_way == Table::kTurnedAway)
        << c.name;
  }
}

TEST(Admission, AnAddressThatReconnectsFasterThanItSendsRequests) {
  Table table(small());
  Clock::time_point now = kStart;
  // A scraper holds a kept-alive place; "f" fills the rest, within their grace.
  const int scraper = table.arrive("s", now);
  table.request(scraper, now);
  table.answered(scraper, now);
  table.arrive("f", now);
  table.arrive("f", now);
  table.arrive("g", now);
  EXPECT_FALSE(table.admission.suspect("f", now));
  // "f" comes back as soon as it is closed. Its own places are within their grace, so it is
  // turned away; each of those that ends without a request counts against it.
  int made_way = 0;
  for (int i = 0; i < 3; ++i) {
    now += 1ms;
    table.admission.closed(Table::id(table.arrive("f", now, &made_way)), now);
    EXPECT_EQ(made_way, Table::kTurnedAway);
  }
  EXPECT_TRUE(table.admission.suspect("f", now));
  // Suspect, it churns through its own places.
  for (int i = 0; i < 3; ++i) {
    now += 1ms;
    ASSERT_NE(table.arrive("f", now, &made_way), 0);
    EXPECT_GT(made_way, scraper);
  }
  // A newcomer from a clean address takes a suspect's place, though within its grace; one from
  // the suspect address never takes the scraper's.
  const int distant = table.arrive("t", now, &made_way);
  ASSERT_NE(distant, 0);
  EXPECT_NE(made_way, scraper);
  now += 50ms;  // the distant scraper's request comes later
  for (int i = 0; i < 20; ++i) {
    now += 1ms;
    table.arrive("f", now, &made_way);
    EXPECT_NE(made_way, scraper);
    EXPECT_NE(made_way, distant);
  }
  table.request(distant, now);
  // Forgiven in time: it stops, and after some half-lives it is an address like any other.
  EXPECT_TRUE(table.admission.suspect("f", now));
  EXPECT_FALSE(table.admission.suspect("f", now + 2min));
  EXPECT_FALSE(table.admission.suspect("s", now));
}

TEST(Admission, ASuspectAddressIsSlowedInTakingTheirPlaces) {
  AdmissionLimits limits = small();
  limits.connections_per_address = 4;
  Table table(limits);
  Clock::time_point now = kStart;
  // Four silent places of clean addresses, within their grace: "f", which holds none, is turned
  // away. That and its silent end count against it: it is suspect, and no longer let in.
  for (const char* peer : {"a", "b", "c", "d"}) table.arrive(peer, now);
  int made_way = 0;
  table.admission.closed(Table::id(table.arrive("f", now, &made_way)), now);
  EXPECT_EQ(made_way, Table::kTurnedAway);
  ASSERT_TRUE(table.admission.suspect("f", now));
  EXPECT_EQ(table.arrive("f", now), 0);
  // Past their grace, it takes one place; it gives that up and the house fills again.
  now += 2s;
  const int first = table.arrive("f", now);
  ASSERT_NE(first, 0);
  table.admission.closed(Table::id(first), now);
  ASSERT_NE(table.arrive("e", now), 0);
  EXPECT_EQ(table.arrive("f", now + 1ms), 0);  // not the next one at once
  EXPECT_NE(table.arrive("f", now + 1s), 0);
}

TEST(Admission, ASuspectAddressKeepsAFoothold) {
  AdmissionLimits limits = small();
  limits.connections_per_address = 4;
  Table table(limits);
  Clock::time_point now = kStart;
  // "f" floods into every place; turned away from the full house, "f" and "g" leave without a
  // request each time, and both are suspect ("g", which holds none, at once).
  for (int i = 0; i < 4; ++i) ASSERT_NE(table.arrive("f", now), 0);
  for (const char* peer : {"g", "f", "f"}) {
    int made_way = 0;
    table.admission.closed(Table::id(table.arrive(peer, now, &made_way)), now);
    EXPECT_EQ(made_way, Table::kTurnedAway) << peer;
  }
  ASSERT_TRUE(table.admission.suspect("g", now));
  ASSERT_TRUE(table.admission.suspect("f", now));
  // "g", suspect and holding nothing, takes one of the crowded suspect's places.
  int made_way = 0;
  const int foothold = table.arrive("g", now, &made_way);
  EXPECT_NE(foothold, 0);
  EXPECT_NE(made_way, 0);
  EXPECT_EQ(table.admission.sockets().size(), 4u);
}

TEST(Admission, ThoseTurnedAwayHoldNoPlaceAndAreBounded) {
  AdmissionLimits limits = small();
  limits.turned_away = 2;
  Table table(limits);
  const Clock::time_point now = kStart;
  // A full house, every place within its grace.
  const int a = table.arrive("a", now);
  table.arrive("a", now);
  table.arrive("b", now);
  table.arrive("b", now);
  int made_way = 0;
  const int first = table.arrive("c", now, &made_way);
  ASSERT_EQ(made_way, Table::kTurnedAway);
  const int second = table.arrive("a", now, &made_way);
  ASSERT_EQ(made_way, Table::kTurnedAway);
  // No more than two at once; the third is closed unanswered. "c", which holds no place, has
  // both counted against it at once, as a flood into a full house is.
  EXPECT_EQ(table.arrive("c", now, &made_way), 0);
  EXPECT_EQ(made_way, 0);
  EXPECT_TRUE(table.admission.suspect("c", now));
  // Being turned away holds none of its address's places, nor one of all: once one of its own is
  // gone, "a" has a place again.
  table.admission.closed(Table::id(a), now);
  EXPECT_NE(table.arrive("a", now, &made_way), 0);
  EXPECT_EQ(made_way, 0);
  // They must send their requests within the grace. A request pays back the count of the one
  // turned away.
  EXPECT_EQ(table.admission.next_deadline(), now + limits.grace);
  table.request(first, now);
  table.admission.closed(Table::id(first), now);
  EXPECT_FALSE(table.admission.suspect("c", now));
  // A suspect address is never let in only to be told to come back.
  for (int i = 0; i < 2; ++i) table.admission.closed(Table::id(table.arrive("d", now)), now);
  ASSERT_TRUE(table.admission.suspect("d", now));
  EXPECT_EQ(table.arrive("d", now, &made_way), 0);
  EXPECT_EQ(table.admission.overdue(now + limits.grace), std::vector<int>{second});
}

TEST(Admission, RemembersABoundedNumberOfAddressesTheWorstLast) {
  AdmissionLimits limits = small();
  limits.addresses = 4;
  Table table(limits);
  // "f" is suspect and holds a place; then a hundred addresses come once each and go silent.
  const int held = table.arrive("f", kStart);
  for (int i = 0; i < 3; ++i) table.admission.closed(Table::id(table.arrive("f", kStart)), kStart);
  ASSERT_TRUE(table.admission.suspect("f", kStart));
  for (int i = 0; i < 100; ++i) {
    const std::string peer = "p" + std::to_string(i);
    table.admission.closed(Table::id(table.arrive(peer, kStart)), kStart);
  }
  EXPECT_TRUE(table.admission.suspect("f", kStart));
  EXPECT_EQ(table.admission.sockets(), std::vector<int>{held});
}

TEST(Admission, DeadlinesAndTheEnd) {
  Table table(small());
  const int a = table.arrive("a", kStart);
  const int b = table.arrive("b", kStart);
  table.request(b, kStart);
  EXPECT_EQ(table.admission.next_deadline(), kStart + 5s);
  EXPECT_TRUE(table.admission.overdue(kStart + 4s).empty());
  EXPECT_EQ(table.admission.overdue(kStart + 5s), std::vector<int>{a});
  EXPECT_TRUE(table.admission.overdue(kStart + 6s).empty());  // closing already
  EXPECT_EQ(table.admission.sockets().size(), 2u);
  EXPECT_EQ(table.admission.closed(Table::id(a), kStart + 6s), a);
  EXPECT_EQ(table.admission.sockets(), std::vector<int>{b});
}

}  // namespace
}  // namespace halvix::exporter
