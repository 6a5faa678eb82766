/*
 * Runs one reading at a time on a background thread and lets scrapes share it. current() returns
 * the last answer if it is recent enough; otherwise it asks for a reading, or joins the one in
 * flight, and waits on done_. run() takes the request, reads, and publishes the answer. The mutex
 * guards the flags, the count and the answer.
 */
#include "exporter/collector.hpp"

#include <utility>

namespace halvix::exporter {

namespace {

std::shared_ptr<const std::string> text_of(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

}  // namespace

Collector::Collector(Collect collect, CollectorTiming timing)
    : collect_(std::move(collect)), timing_(timing), thread_([this] { run(); }) {}

Collector::~Collector() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

Answer Collector::current() {
  std::unique_lock lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // Age counts from the reading's start: with an interval of 1 s, a reading begun at 0 s serves a
  // scrape at 0.9 s, not one at 1.1 s. A failed reading is reused likewise.
  if (readings_ > 0 && !in_flight_ && now - last_started_ < timing_.min_interval) return last_;
  // The reading in flight serves this scrape too; else one starts now.
  if (!in_flight_) {
    in_flight_ = asked_ = true;
    wake_.notify_one();
  }
  // Waiting on the count, not on in_flight_: another scrape may have set that flag again before
  // this one wakes.
  const std::uint64_t before = readings_;
  if (!done_.wait_until(lock, now + timing_.deadline, [&] { return readings_ != before; })) {
    return {503, text_of("The machine's reading did not finish in time.\n")};
  }
  return last_;
}

void Collector::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || asked_; });
    if (stopping_) return;
    asked_ = false;
    const auto started = std::chrono::steady_clock::now();
    // Unlocked while reading, so that other scrapes can join the wait or reach their deadline.
    lock.unlock();
    Collected reading = collect_();
    lock.lock();
    last_ = {reading.ok ? 200u : 503u, text_of(std::move(reading.text))};
    last_started_ = started;
    in_flight_ = false;
    ++readings_;
    done_.notify_all();
  }
}

}  // namespace halvix::exporter
