// The text of the latest sample, written by the sampler and read by the HTTP thread. A scrape
// takes a reference to the whole text under the lock and sends it after releasing it, so the
// sampler never waits for a slow client.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace halvix::exporter {

class LatestText {
 public:
  void publish(std::string text) {
    auto next = std::make_shared<const std::string>(std::move(text));
    std::lock_guard lock(mutex_);
    text_.swap(next);
    // The previous text, if no scrape holds it, is freed here after the lock is released.
  }
  // Nothing before the first sample.
  std::shared_ptr<const std::string> get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::string> text_;
};

}  // namespace halvix::exporter
