// Many sampler cycles against a machine that changes under it (churning_machine.hpp), with the
// real Linux facility reading the machine's files and the clock and pause injected, so cycles
// run back to back. Every record is read back and checked against what the machine knows; the
// live heap and the resident size must stay flat after the warm-up. Built in the sanitizer
// build, LeakSanitizer checks at exit that nothing leaked.
// Usage: halvix-sampler-soak [--cycles N] [--warm-up W]
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "../monitor/record_keys.hpp"
#include "churning_machine.hpp"
#include "monitor/metrics_sampler.hpp"
#include "sysinfo/linux/linux_system.hpp"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer run time (GCC ships no header that declares it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
// A small quarantine: freed blocks held back for use-after-free checks would otherwise make the
// resident size climb for hundreds of megabytes and hide any real growth.
#define HALVIX_SOAK_QUARANTINE_MB 1
#define HALVIX_SOAK_TEXT(x) HALVIX_SOAK_TEXT_(x)
#define HALVIX_SOAK_TEXT_(x) #x
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=" HALVIX_SOAK_TEXT(HALVIX_SOAK_QUARANTINE_MB) ":detect_leaks=1";
}
#endif

namespace {

using halvix::soak::ChurningMachine;
using nlohmann::ordered_json;

std::size_t live_heap_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

class Checker {
 public:
  explicit Checker(const ChurningMachine& machine) : machine_(machine) {}

  void check(std::uint64_t cycle, const std::string& text) {
    ++records_;
    const ChurningMachine::Expected& want = machine_.expected();
    const ordered_json r = ordered_json::parse(text, nullptr, false);
    if (!r.is_object()) return fail(cycle, "not a JSON object: " + text.substr(0, 200));
    if (!halvix::testing::holds_keys_in_order(r, halvix::testing::kRecordKeys))
      return fail(cycle, "record keys out of order");
    const double cpu = r["cpu_usage"].is_number() ? r["cpu_usage"].get<double>() : -1;
    if (!(cpu >= 0 && cpu <= 100)) fail(cycle, "cpu_usage " + r["cpu_usage"].dump());
    const auto total = r["ram_total"].get<std::uint64_t>();
    const auto used = r["ram_used"].get<std::uint64_t>();
    const auto free = r["ram_free"].get<std::uint64_t>();
    if (used + free != total || free > total) fail(cycle, "memory figures do not add up");

    // Rates over the fake 2 s: twice the rate is the bytes counted, to within the fraction dropped.
    const char* rates[] = {"net_rx_speed", "net_tx_speed", "disk_read_speed", "disk_write_speed"};
    for (std::size_t i = 0; i < 4; ++i) {
      const auto bytes = r[rates[i]].get<std::uint64_t>() * 2;
      if (bytes > want.most[i] || bytes + 1 < want.least[i])
        fail(cycle, std::string(rates[i]) + " counted " + std::to_string(bytes) + " bytes, not " +
                        std::to_string(want.least[i]) + " to " + std::to_string(want.most[i]));
    }

    const ordered_json& list = r["all_processes"];
    if (list.size() != want.names.size())
      fail(cycle,
           std::to_string(list.size()) + " processes, not " + std::to_string(want.names.size()));
    for (const ordered_json& p : list) {
      if (!halvix::testing::holds_keys_in_order(p, halvix::testing::kProcessKeys))
        return fail(cycle, "process keys out of order: " + p.dump());
      const auto pid = p["pid"].get<std::uint32_t>();
      const auto name = want.names.find(pid);
      if (name == want.names.end()) {
        fail(cycle, "pid " + std::to_string(pid) + " is not running");
        continue;
      }
      if (p["name"] != name->second)
        fail(cycle, "pid " + std::to_string(pid) + " named " + p["name"].dump() + ", not " +
                        ordered_json(name->second).dump());
      const double share = p["cpu"].is_number() ? p["cpu"].get<double>() : -1;
      if (!(share >= 0 && share <= 100.0 * static_cast<double>(want.processors)))
        fail(cycle, "pid " + std::to_string(pid) + " share " + p["cpu"].dump());
      if (want.new_pids.count(pid) != 0 && share != 0)
        fail(cycle, "new pid " + std::to_string(pid) + " has a share already");
    }
  }

  std::uint64_t records() const { return records_; }
  std::uint64_t failures() const { return failures_; }

 private:
  void fail(std::uint64_t cycle, const std::string& what) {
    if (++failures_ <= 20)
      std::fprintf(stderr, "cycle %llu: %s\n", (unsigned long long)cycle, what.c_str());
  }

  const ChurningMachine& machine_;
  std::uint64_t records_ = 0;
  std::uint64_t failures_ = 0;
};

bool read_count(int argc, char** argv, int& i, std::uint64_t& value) {
  if (i + 1 >= argc) return false;
  char* end = nullptr;
  value = std::strtoull(argv[++i], &end, 10);
  return end != nullptr && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t cycles = 500;
  std::uint64_t warm_up = 0;
  for (int i = 1; i < argc; ++i) {
    const bool ok = (std::strcmp(argv[i], "--cycles") == 0 && read_count(argc, argv, i, cycles)) ||
                    (std::strcmp(argv[i], "--warm-up") == 0 && read_count(argc, argv, i, warm_up));
    if (!ok) {
      std::fprintf(stderr, "usage: halvix-sampler-soak [--cycles N] [--warm-up W]\n");
      return 2;
    }
  }
  // Long enough for every bounded table to fill: the memory of vanished interfaces holds 64.
  if (warm_up == 0) warm_up = std::max<std::uint64_t>(200, cycles / 10);
  if (warm_up >= cycles) {
    std::fprintf(stderr, "halvix-sampler-soak: the warm-up must be shorter than the run\n");
    return 2;
  }

  // The machine's files change every cycle: in memory when the system offers it, the run is not
  // held up by a disk.
  if (std::getenv("TMPDIR") == nullptr && ::access("/dev/shm", W_OK) == 0)
    ::setenv("TMPDIR", "/dev/shm", 1);

  std::uint64_t failures = 0;
  std::size_t heap_warm = 0, heap_end = 0, rss_start = 0, rss_warm = 0, rss_end = 0;
  std::uint64_t records = 0;
  {
    ChurningMachine machine(13);
    Checker checker(machine);
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    std::uint64_t cycle = 0;
    halvix::monitor::SamplerDeps deps;
    deps.make_system = [&] {
      return std::make_unique<halvix::sysinfo::FirstRefreshed<halvix::sysinfo::LinuxSystem>>(
          machine.proc(), machine.sys());
    };
    deps.monotonic_now = [&] { return now; };
    deps.sleep = [&](std::chrono::nanoseconds d) {
      now += d;
      machine.step();
    };
    deps.emit = [&](std::string_view, const std::string& json) {
      checker.check(cycle, json);
      return true;
    };
    halvix::monitor::MetricsSampler sampler(std::move(deps));
    rss_start = resident_bytes();
    sampler.start();
    for (cycle = 1; cycle <= cycles; ++cycle) {
      sampler.run_cycle();
      if (cycle == warm_up) {
        heap_warm = live_heap_bytes();
        rss_warm = resident_bytes();
      }
    }
    heap_end = live_heap_bytes();
    rss_end = resident_bytes();
    records = checker.records();
    failures = checker.failures();
  }

  const auto kib = [](std::size_t bytes) { return static_cast<unsigned long long>(bytes / 1024); };
  std::printf("cycles %llu, records %llu, failed checks %llu\n", (unsigned long long)cycles,
              (unsigned long long)records, (unsigned long long)failures);
  std::printf("live heap after %llu warm-up cycles %llu KiB, at the end %llu KiB\n",
              (unsigned long long)warm_up, kib(heap_warm), kib(heap_end));
  std::printf("resident at the start %llu KiB, after the warm-up %llu KiB, at the end %llu KiB\n",
              kib(rss_start), kib(rss_warm), kib(rss_end));
  bool ok = failures == 0 && records == cycles;
  // Flat: what one cycle holds at most (a record of ~60 processes and its text, the facility's
  // tables) may differ between two moments, nothing may pile up.
  constexpr std::size_t kHeapSlack = 64 * 1024;
#if defined(__SANITIZE_ADDRESS__)
  // The quarantine keeps freed blocks out of use until it is full, so new blocks land on fresh
  // pages for a while after the warm-up; it and its shadow (an eighth) settle at most once.
  constexpr std::size_t kQuarantine = std::size_t{HALVIX_SOAK_QUARANTINE_MB} << 20;
  constexpr std::size_t kResidentSlack = (1024 * 1024) + kQuarantine + (kQuarantine / 8);
#else
  constexpr std::size_t kResidentSlack = 1024 * 1024;
#endif
  if (heap_end > heap_warm + kHeapSlack) {
    std::fprintf(stderr, "the live heap grew by %llu KiB after the warm-up\n",
                 kib(heap_end - heap_warm));
    ok = false;
  }
  if (rss_end > rss_warm + kResidentSlack) {
    std::fprintf(stderr, "the resident size grew by %llu KiB after the warm-up\n",
                 kib(rss_end - rss_warm));
    ok = false;
  }
  std::fflush(stdout);
  // LeakSanitizer runs after this and fails the program on any leak.
  return ok ? 0 : 1;
}
