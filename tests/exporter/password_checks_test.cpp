// The budget of wrong passwords, on a clock of the test's own, and the workers that check them.
#include "exporter/password_checks.hpp"

#include <crypt.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace halvix::exporter {
namespace {

using namespace std::chrono_literals;
using Clock = FailureBudget::Clock;

const Clock::time_point kStart = Clock::time_point{} + 1h;

// The wait before the address's check may run; nothing when it may not.
std::optional<Clock::duration> wait(FailureBudget& budget, const std::string& peer,
                                    Clock::time_point now) {
  const auto when = budget.admit(peer, now);
  if (!when) return std::nullopt;
  return *when - now;
}

TEST(FailureBudget, EachFailureMakesTheNextCheckWaitLongerUntilNoneIsRun) {
  FailureBudget budget({});
  const std::vector<std::optional<Clock::duration>> expected = {
      0ms, 0ms, 100ms, 200ms, 400ms, 800ms, 1600ms, 2s, 2s, 2s, std::nullopt};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(wait(budget, "a", kStart), expected[i]) << "after " << i << " failures";
    if (expected[i]) budget.finished("a", false, kStart);
  }
  // Another address is not held up by it; the failures are forgiven in time.
  EXPECT_EQ(wait(budget, "b", kStart), 0ms);
  EXPECT_EQ(wait(budget, "a", kStart + 5min), 0ms);
}

TEST(FailureBudget, LimitsAtOnce) {
  PasswordLimits limits;
  limits.queued = 3;
  limits.overall_budget = 4;
  {
    FailureBudget budget(limits);
    EXPECT_TRUE(budget.admit("a", kStart));
    EXPECT_FALSE(budget.admit("a", kStart)) << "one check at a time for an address";
    EXPECT_TRUE(budget.admit("b", kStart));
    EXPECT_TRUE(budget.admit("c", kStart));
    EXPECT_FALSE(budget.admit("d", kStart)) << "the queue is full";
    budget.finished("a", true, kStart);
    EXPECT_TRUE(budget.admit("d", kStart));
  }
  {
    FailureBudget budget(limits);
    for (const char* peer : {"a", "b", "c", "d"}) {
      ASSERT_TRUE(budget.admit(peer, kStart));
      budget.finished(peer, false, kStart);
    }
    // Past the overall budget, only an address without a recent failure is checked.
    EXPECT_FALSE(budget.admit("a", kStart));
    EXPECT_TRUE(budget.admit("e", kStart));
  }
  {
    FailureBudget budget(limits);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(budget.admit("a", kStart));
      budget.finished("a", false, kStart);
    }
    ASSERT_TRUE(budget.admit("a", kStart));
    budget.finished("a", true, kStart);  // the right password clears its failures
    EXPECT_EQ(wait(budget, "a", kStart), 0ms);
  }
}

TEST(FailureBudget, TheTimeToComeBackIsTheFirstWholeSecondThatLetsTheAddressIn) {
  const struct {
    const char* name;
    double budget, overall_budget;
    int own_failures, others_failures;  // the others' from addresses of one failure each
    std::chrono::seconds retry_after;
  } cases[] = {
      {"just at its budget", 10, 64, 10, 0, 1s},
      // 10 failures halve to its 5 in one half-life (a minute).
      {"twice its budget", 5, 64, 10, 0, 61s},
      // Everyone's 12 fall to 6 in a minute; its own 4 would take two minutes to fall below 1.
      {"everyone's budget", 10, 6, 4, 8, 61s},
      // Its own single failure is forgiven at once, whatever everyone's budget.
      {"everyone's budget, one failure of its own", 10, 6, 1, 20, 1s},
  };
  for (const auto& c : cases) {
    PasswordLimits limits;
    limits.budget = c.budget;
    limits.overall_budget = c.overall_budget;
    FailureBudget budget(limits);
    for (int i = 0; i < c.own_failures; ++i) budget.finished("a", false, kStart);
    for (int i = 0; i < c.others_failures; ++i)
      budget.finished("o" + std::to_string(i), false, kStart);
    ASSERT_FALSE(budget.admit("a", kStart)) << c.name;
    EXPECT_EQ(budget.retry_after("a", kStart), c.retry_after) << c.name;
    EXPECT_FALSE(budget.admit("a", kStart + c.retry_after - 1s)) << c.name;
    EXPECT_TRUE(budget.admit("a", kStart + c.retry_after)) << c.name;
  }
  // Waiting only for checks to finish (its own, or a full queue): a second.
  PasswordLimits limits;
  limits.queued = 2;
  FailureBudget budget(limits);
  ASSERT_TRUE(budget.admit("a", kStart));
  ASSERT_FALSE(budget.admit("a", kStart));
  EXPECT_EQ(budget.retry_after("a", kStart), 1s);
  ASSERT_TRUE(budget.admit("b", kStart));
  ASSERT_FALSE(budget.admit("c", kStart));
  EXPECT_EQ(budget.retry_after("c", kStart), 1s);
}

TEST(FailureBudget, RemembersABoundedNumberOfAddressesTheWorstLast) {
  PasswordLimits limits;
  limits.addresses = 4;
  FailureBudget budget(limits);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(budget.admit("a", kStart));
    budget.finished("a", false, kStart);
  }
  // A hundred addresses fail once each: the one past its budget is not forgotten for them.
  for (int i = 0; i < 100; ++i) {
    const std::string peer = "p" + std::to_string(i);
    ASSERT_TRUE(budget.admit(peer, kStart));
    budget.finished(peer, false, kStart);
  }
  EXPECT_FALSE(budget.admit("a", kStart));
}

std::string bcrypt(const std::string& password, int cost) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  EXPECT_NE(crypt_gensalt_rn("$2b$", cost, nullptr, 0, setting, sizeof setting), nullptr);
  crypt_data data{};
  const char* hash = crypt_rn(password.c_str(), setting, &data, sizeof data);
  return hash ? hash : "";
}

TEST(PasswordChecks, OnTheWorkersAndRememberedAfterwards) {
  BasicAuth auth({{"prometheus", bcrypt("right horse", 4)}});
  PasswordChecks checks(auth);
  const auto check = [&](const std::string& peer, const std::string& password) {
    const auto screened = checks.screen(peer, "prometheus", password, Clock::now());
    if (screened.verdict) return *screened.verdict;
    std::promise<PasswordChecks::Verdict> done;
    checks.start(peer, "prometheus", password, screened.not_before,
                 [&](PasswordChecks::Verdict v) { done.set_value(v); });
    return done.get_future().get();
  };
  using V = PasswordChecks::Verdict;
  EXPECT_EQ(check("a", "wrong"), V::refused);
  EXPECT_EQ(check("a", "right horse"), V::accepted);
  // Remembered: settled at once, with no check to start.
  EXPECT_EQ(checks.screen("b", "prometheus", "right horse", Clock::now()).verdict, V::accepted);
  EXPECT_EQ(
      checks.screen("b", "prometheus", std::string("right horse\0", 12), Clock::now()).verdict,
      V::refused);

  // Checks not yet run when the workers stop are done, as refused.
  const auto screened = checks.screen("c", "prometheus", "x", Clock::now());
  ASSERT_FALSE(screened.verdict);
  std::promise<V> done;
  checks.start("c", "prometheus", "x", Clock::now() + 1h, [&](V v) { done.set_value(v); });
  checks.stop();
  EXPECT_EQ(done.get_future().get(), V::refused);
  // One screened just before the stop and started after it is done too: never left waiting.
  std::promise<V> late;
  checks.start("d", "prometheus", "x", Clock::now(), [&](V v) { late.set_value(v); });
  EXPECT_EQ(late.get_future().get(), V::refused);
}

}  // namespace
}  // namespace halvix::exporter
