// Basic authentication's bcrypt checks, off the server's thread: a small pool of workers, and a
// budget of failures for each address and for all of them, so that a flood of wrong passwords
// costs a bounded share of the processor and never holds up a scrape whose credential is
// remembered (which needs no bcrypt at all). An address's checks wait longer after each recent
// failure; past its budget, or while all addresses together are past theirs and it has failed
// lately, it is answered "too many" without a check. One check at a time per address.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "exporter/basic_auth.hpp"
#include "exporter/decaying_count.hpp"

namespace halvix::exporter {

struct PasswordLimits {
  unsigned workers = 2;
  // Checks queued or running, in all; beyond, a request is answered "too many" at once.
  std::size_t queued = 16;
  // Recent failures of an address before its checks wait; each further one doubles the wait.
  double free_failures = 2;
  std::chrono::milliseconds first_wait = std::chrono::milliseconds(100);
  std::chrono::milliseconds longest_wait = std::chrono::seconds(2);
  // Recent failures past which an address gets no check, and those of every address together
  // past which only addresses without a recent failure get one.
  double budget = 10;
  double overall_budget = 64;
  std::chrono::seconds half_life = std::chrono::minutes(1);
  std::size_t addresses = 4096;  // remembered at most
};

// What admits checks, apart from the threads that run them; the clock is given.
class FailureBudget {
 public:
  using Clock = std::chrono::steady_clock;
  explicit FailureBudget(const PasswordLimits& limits) : limits_(limits) {}

  // When the address's check may run, taking its one place; nothing when it must not run.
  std::optional<Clock::time_point> admit(const std::string& peer, Clock::time_point now);
  // Its check is done: a failure counts against the address and all; a success clears its own.
  void finished(const std::string& peer, bool accepted, Clock::time_point now);
  // After a refusal of admit(): the whole seconds until the address's and everyone's failures
  // would let it in, or one while it waits only for checks to finish.
  std::chrono::seconds retry_after(const std::string& peer, Clock::time_point now) const;
  std::size_t pending() const { return pending_; }

 private:
  struct Address {
    DecayingCount failures;
    bool checking = false;
  };
  Address& address(const std::string& peer);

  PasswordLimits limits_;
  std::unordered_map<std::string, Address> addresses_;
  DecayingCount overall_;
  std::size_t pending_ = 0;
};

class PasswordChecks {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Verdict { accepted, refused, too_many };
  using Done = std::function<void(Verdict)>;

  PasswordChecks(BasicAuth& auth, PasswordLimits limits = {});
  ~PasswordChecks();
  PasswordChecks(const PasswordChecks&) = delete;
  PasswordChecks& operator=(const PasswordChecks&) = delete;

  struct Screened {
    std::optional<Verdict> verdict;  // nothing when a check must run
    // When it may run; after "too many", when the address may try again.
    Clock::time_point not_before;
  };
  // The verdict at once where it needs no bcrypt: a remembered credential, a password no user
  // can have, an address past its budget. Otherwise the check's place is taken, and start()
  // must follow.
  Screened screen(const std::string& peer, std::string_view user, std::string_view password,
                  Clock::time_point now);
  // Queues the check screen() asked for; `done` runs on a worker with its verdict.
  void start(const std::string& peer, std::string_view user, std::string_view password,
             Clock::time_point not_before, Done done);
  // Ends the workers; the checks not yet run are done as refused.
  void stop();

 private:
  struct Check {
    std::string peer, user, password;
    Done done;
  };
  void work();
  static void forget(Check& check);

  BasicAuth& auth_;
  std::mutex mutex_;
  std::condition_variable ready_;
  FailureBudget budget_;
  std::multimap<Clock::time_point, Check> queue_;  // by when each may run
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace halvix::exporter
