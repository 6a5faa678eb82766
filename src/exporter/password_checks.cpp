#include "exporter/password_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace halvix::exporter {

FailureBudget::Address& FailureBudget::address(const std::string& peer) {
  // One holding a check is bounded by the queue.
  if (addresses_.size() >= limits_.addresses && addresses_.find(peer) == addresses_.end()) {
    forget_quiet_addresses(
        addresses_, limits_.addresses, [](const Address& a) { return a.checking; },
        [](const Address& a) -> const DecayingCount& { return a.failures; });
  }
  return addresses_[peer];
}

std::optional<FailureBudget::Clock::time_point> FailureBudget::admit(const std::string& peer,
                                                                     Clock::time_point now) {
  if (pending_ >= limits_.queued) return std::nullopt;
  Address& a = address(peer);
  const double failures = a.failures.at(now, limits_.half_life);
  if (a.checking || failures >= limits_.budget) return std::nullopt;
  if (failures >= 1 && overall_.at(now, limits_.half_life) >= limits_.overall_budget)
    return std::nullopt;
  Clock::duration wait{};
  if (failures >= limits_.free_failures) {
    const double doublings = failures - limits_.free_failures;
    const auto grown = std::chrono::duration_cast<Clock::duration>(
        limits_.first_wait * std::exp2(std::min(doublings, 30.0)));
    wait = std::min<Clock::duration>(grown, limits_.longest_wait);
  }
  a.checking = true;
  ++pending_;
  return now + wait;
}

void FailureBudget::finished(const std::string& peer, bool accepted, Clock::time_point now) {
  Address& a = address(peer);
  a.checking = false;
  if (pending_ > 0) --pending_;
  if (accepted) {
    a.failures = {};
  } else {
    a.failures.add(1, now, limits_.half_life);
    overall_.add(1, now, limits_.half_life);
  }
}

std::chrono::seconds FailureBudget::retry_after(const std::string& peer,
                                                Clock::time_point now) const {
  Clock::duration until{};
  if (const auto it = addresses_.find(peer); it != addresses_.end()) {
    const DecayingCount& failures = it->second.failures;
    until = failures.until_below(limits_.budget, now, limits_.half_life);
    // Past everyone's budget, an address waits until either its own failures or everyone's
    // are forgiven.
    const Clock::duration overall =
        std::min(overall_.until_below(limits_.overall_budget, now, limits_.half_life),
                 failures.until_below(1, now, limits_.half_life));
    until = std::max(until, overall);
  }
  // Below its threshold only after the time itself: the next whole second. A day at most, so that
  // a budget of zero still gives a time.
  until = std::min<Clock::duration>(until, std::chrono::hours(24));
  return std::chrono::floor<std::chrono::seconds>(until) + std::chrono::seconds(1);
}

PasswordChecks::PasswordChecks(BasicAuth& auth, PasswordLimits limits)
    : auth_(auth), budget_(limits) {
  for (unsigned i = 0; i < std::max(1u, limits.workers); ++i)
    workers_.emplace_back([this] { work(); });
}

PasswordChecks::~PasswordChecks() { stop(); }

PasswordChecks::Screened PasswordChecks::screen(const std::string& peer, std::string_view user,
                                                std::string_view password, Clock::time_point now) {
  // crypt() would read a NUL as the password's end; no password holds one.
  if (password.find('\0') != std::string_view::npos) return {Verdict::refused, now};
  if (auth_.remembered(user, password)) return {Verdict::accepted, now};
  std::lock_guard lock(mutex_);
  if (stopping_) return {Verdict::refused, now};
  const auto when = budget_.admit(peer, now);
  if (!when) return {Verdict::too_many, now + budget_.retry_after(peer, now)};
  return {std::nullopt, *when};
}

void PasswordChecks::start(const std::string& peer, std::string_view user,
                           std::string_view password, Clock::time_point not_before, Done done) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      queue_.emplace(not_before,
                     Check{peer, std::string(user), std::string(password), std::move(done)});
      ready_.notify_one();
      return;
    }
  }
  // Stopped since it was screened: no worker is left to run it.
  done(Verdict::refused);
}

void PasswordChecks::forget(Check& check) {
  // The password does not outlive its check in the heap.
  explicit_bzero(check.password.data(), check.password.size());
  check.password.clear();
}

void PasswordChecks::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (stopping_) return;
    if (queue_.empty()) {
      ready_.wait(lock);
      continue;
    }
    const auto first = queue_.begin();
    // A copy: another worker may take this check while this one waits.
    if (const Clock::time_point when = first->first; when > Clock::now()) {
      ready_.wait_until(lock, when);
      continue;
    }
    Check check = std::move(first->second);
    queue_.erase(first);
    lock.unlock();
    const bool accepted = auth_.check(check.user, check.password);
    forget(check);
    lock.lock();
    budget_.finished(check.peer, accepted, Clock::now());
    lock.unlock();
    check.done(accepted ? Verdict::accepted : Verdict::refused);
    lock.lock();
  }
}

void PasswordChecks::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  // No worker is left: the queue is ours.
  for (auto& [when, check] : queue_) {
    forget(check);
    check.done(Verdict::refused);
  }
  queue_.clear();
}

}  // namespace halvix::exporter
