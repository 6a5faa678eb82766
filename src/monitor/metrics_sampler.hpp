// The background sampler: every cycle it pauses, refreshes the system figures, builds one
// SystemMetrics record and emits it as "metrics-update". Everything it touches from outside is
// injected so that tests can drive whole cycles without waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "monitor/metrics.hpp"
#include "sysinfo/system.hpp"

namespace halvix::monitor {

// Every record under this name holds the whole process list.
inline constexpr std::string_view kMetricsEvent = "metrics-update";
// A cycle that read no process (nobody sees the window) emits its record under this name
// instead: it serves the page's histories only. The window hands such records to the page
// together, as one event of this name whose payload is a JSON array of them, oldest first.
inline constexpr std::string_view kMetricsHistoryEvent = "metrics-history";

// How much of the process table a cycle reads and sends: with none (the page is hidden, or its
// view shows none) the list and both counts are null; with a count, only the numbers of
// processes and threads are sent.
using sysinfo::ProcessDemand;

// Ends a sampler's pause early, from any thread: the page now wants what the sampler would
// otherwise send only after its pause. A notice given while no pause runs ends the next one.
class Wakeup {
 public:
  void notify();
  // Waits for `duration`, a notice or a stop request, whichever comes first; true when a notice
  // ended it (the notice is then used up).
  bool wait(const std::stop_token& stop, std::chrono::nanoseconds duration);

 private:
  std::mutex mutex_;
  std::condition_variable_any woken_;
  bool notified_ = false;
};

// When a list is wanted but the previous cycle read no process, the shares would cover all the
// time since the last reading (and when I/O is newly wanted, its rates would need another cycle):
// the cycle takes a fresh reading first and the list this long after.
inline constexpr std::chrono::milliseconds kFreshShareSpan{500};

// How often a sampler hands its process's free heap back (SamplerDeps::give_back).
inline constexpr std::chrono::seconds kGiveBackSpan{60};

struct SamplerDeps {
  // Creates the facility with its first full refresh.
  std::function<std::unique_ptr<sysinfo::System>()> make_system = sysinfo::make_system;
  std::function<std::chrono::steady_clock::time_point()> monotonic_now = [] {
    return std::chrono::steady_clock::now();
  };
  // The time of day that each record carries (sampled_at).
  std::function<std::chrono::system_clock::time_point()> wall_now = [] {
    return std::chrono::system_clock::now();
  };
  // The pause before each cycle. The default waits the interval out unless a stop is requested
  // or `wakeup` is notified, either of which ends it at once.
  std::function<void(std::chrono::nanoseconds)> sleep;
  Wakeup* wakeup = nullptr;  // must outlive the sampler
  // Emits an event with its JSON payload; returns false when the emission failed. Without it
  // no JSON text is written.
  std::function<bool(std::string_view event, const std::string& json)> emit;
  std::chrono::nanoseconds interval = std::chrono::seconds(2);
  // What the coming cycle reads (what the page shows now): how much of the process table, and the
  // costly figures. The whole list and nothing costly when unset.
  std::function<sysinfo::Request()> request;
  // The filesystems, when the request asks for them, are read again only once this has passed
  // since their last reading; the records between carry that list.
  std::chrono::nanoseconds filesystem_span = std::chrono::seconds(10);
  // Returns what the process's allocator holds free to the system; called after a cycle's
  // emission once kGiveBackSpan has passed since the start or the last call. The copies of a
  // record's text on the way to the page are freed within the cycle, but the allocator keeps
  // their space: without this, a spell of many more processes than usual (larger records while
  // it lasts) would leave the process that much larger for good. About 0.3 ms a call. The
  // sampler's own record and text, kept from cycle to cycle, are trimmed to their last use
  // first. Unset: never.
  std::function<void()> give_back;
};

// The machine's traffic in bytes per second over one cycle.
struct IoRates {
  std::uint64_t net_rx = 0;
  std::uint64_t net_tx = 0;
  std::uint64_t disk_read = 0;
  std::uint64_t disk_write = 0;
};

class MetricsSampler {
 public:
  explicit MetricsSampler(SamplerDeps deps);

  // Creates the facility and takes the first clock reading.
  void start();
  // One whole cycle: pause, refresh, build, emit. start() must have run. A stop requested by the
  // end of the pause ends the cycle there: nothing is measured or emitted.
  void run_cycle(std::stop_token stop = {});
  // start(), then cycles until `stop` is requested.
  void run(std::stop_token stop);

  // The record of the figures the facility holds now, with the given rates; per-process disk
  // rates are the facility's byte steps over `process_span_seconds`, the time since the reading
  // of the processes before the facility's last one. `processes` says how much of the
  // facility's process table the record holds (none or count: its reading is not from this
  // cycle, and the counts are filled in by the caller). The devices' rates and busy shares are
  // their steps over `device_span_seconds`, the time since the facility's reading before.
  static SystemMetrics build_record(const sysinfo::System& system, const IoRates& rates,
                                    double process_span_seconds = 0.0,
                                    ProcessDemand processes = ProcessDemand::list,
                                    double device_span_seconds = 0.0);
  // The same record written over `record`, whose lists keep their capacity: a cycle with no more
  // processes or devices than one before allocates nothing here.
  static void build_record_into(SystemMetrics& record, const sysinfo::System& system,
                                const IoRates& rates, double process_span_seconds = 0.0,
                                ProcessDemand processes = ProcessDemand::list,
                                double device_span_seconds = 0.0);

 private:
  void pause(const std::stop_token& stop, std::chrono::nanoseconds duration);
  void emit_record();
  void trim_buffers();
  // Drops the request's filesystems while their last reading is recent.
  void gate_filesystems(sysinfo::Request& request);

  SamplerDeps deps_;
  std::unique_ptr<sysinfo::System> system_;
  std::chrono::steady_clock::time_point previous_instant_{};
  sysinfo::IoTotals previous_totals_{};
  // The facility's process reading is from the previous cycle (or its creation), so its shares
  // cover at most one pause; and whether that reading took the processes' I/O counters when
  // they were wanted (the first cycle owes nothing: its figures are its own).
  bool processes_fresh_ = true;
  bool process_io_fresh_ = true;
  std::chrono::steady_clock::time_point last_give_back_{};
  std::optional<std::chrono::steady_clock::time_point> filesystems_read_;
  // Each cycle's record and its text are written over the last ones, so that a steady machine's
  // cycles allocate nothing from the facility's table to the emitted text.
  SystemMetrics record_;
  std::string text_;
  Wakeup own_wakeup_;  // the pause's wait when the caller gives none; never notified
};

// The record's word for a process state: "running", "sleeping", "disk_wait", "idle", "stopped"
// or "zombie".
std::string_view process_state_name(sysinfo::ProcessState state);

// The record's word for an interface kind: "wired", "wireless", "virtual" or "tunnel".
std::string_view interface_kind_name(sysinfo::NetworkKind kind);

// Milliseconds busy over an interval as a percent of it, at most 100; 0 for elapsed <= 0.
float busy_share(std::uint64_t busy_ms, double elapsed_seconds);

// Plain mean of the per-processor usages in 32-bit arithmetic; 0 when there is none.
float processor_mean(std::span<const float> usages);

// Bytes per second from two readings of a total: the difference, f64 division by the elapsed
// seconds, truncated toward zero; 0 when the total stepped back, for NaN quotients or elapsed <= 0;
// the u64 maximum at or above 2^64.
std::uint64_t rate_per_second(std::uint64_t current, std::uint64_t previous,
                              double elapsed_seconds);
// Each of the four totals' rate_per_second.
IoRates io_rates(const sysinfo::IoTotals& current, const sysinfo::IoTotals& previous,
                 double elapsed_seconds);

}  // namespace halvix::monitor
