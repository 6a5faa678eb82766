// Linked beside src/main.cpp into halvix-leaky: the shipped window plus a deliberate leak in its
// own process, so that the window soak (bench/soak_app.py --app build/halvix-leaky) can be shown
// to fail on a real one. The product's start-up knows nothing of it.
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBytesPerMinute = 209715;  // 1 MiB every 5 minutes

// Keeps a written (so resident) block every minute for as long as the process lives. The list is
// never freed, so that the end of the process finds nothing of it to destroy under the thread.
void leak_every_minute() {
  auto* kept = new std::vector<std::unique_ptr<char[]>>;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::minutes(1));
    kept->push_back(std::make_unique<char[]>(kBytesPerMinute));
    std::memset(kept->back().get(), 1, kBytesPerMinute);
  }
}

// Started before main, so that the window's start-up runs exactly as it ships.
[[maybe_unused]] const bool started = [] {
  std::thread(leak_every_minute).detach();
  return true;
}();

}  // namespace
