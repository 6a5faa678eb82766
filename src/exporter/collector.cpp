/*
 * Turns scrapes into readings of the machine and readings into metrics text. A scrape in current()
 * either takes the last answer or asks the thread in run() for a reading and waits for the count
 * of finished readings to move. The thread calls the collect function without the lock and
 * publishes the result under it. MachineScrape is such a function: it refreshes the machine,
 * updates the process groups, reads the textfiles and renders them all together.
 */
#include "exporter/collector.hpp"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "exporter/exposition.hpp"
#include "sysinfo/linux/proc_file.hpp"
#include "text/os_release.hpp"

namespace halvix::exporter {

namespace {

std::shared_ptr<const std::string> text_of(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

}  // namespace

// The thread is the last member, so all that run() touches is initialised before it starts.
Collector::Collector(Collect collect, CollectorTiming timing)
    : collect_(std::move(collect)), timing_(timing), thread_([this] { run(); }) {}

Collector::~Collector() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so that run() cannot test its condition, miss the change and then sleep
    // through the notification.
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

Answer Collector::current() {
  std::unique_lock lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // Age counts from the start of a reading, not its end: with an interval of 1 s, one that took
  // 0.4 s answers for 0.6 s more. A failed reading is reused in the same way, as its 503. Before
  // the first reading there is no body to send, hence the test of the count.
  if (readings_ > 0 && !in_flight_ && now - last_started_ < timing_.min_interval) return last_;
  // The reading in flight serves this scrape too; else one starts now.
  if (!in_flight_) {
    in_flight_ = asked_ = true;
    wake_.notify_one();
  }
  const std::uint64_t before = readings_;
  // The deadline runs from this scrape's arrival, not from the reading's start. Running out of
  // time leaves in_flight_ set, so later scrapes join the same slow reading rather than queue
  // another.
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
    // Released for the reading, so that scrapes can still arrive, join it and time out while it
    // runs.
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

namespace {

// A file that cannot be read or gives no name passes the turn to the next; if none gives one, the
// result is empty.
std::string os_name(const std::vector<std::string>& paths) {
  const int root = sysinfo::proc::open_folder("/");
  std::string text, name;
  for (const std::string& path : paths) {
    if (sysinfo::proc::read_whole(root, path.c_str(), text)) name = text::pretty_name(text);
    if (!name.empty()) break;
  }
  if (root >= 0) ::close(root);
  return name;
}

// The time since boot on the clock the kernel dates a process's start by (suspend included).
std::chrono::nanoseconds boot_clock() {
  timespec now{};
  if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return {};
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// That time in the unit of the start times, the system's clock ticks, rounded down as the kernel
// rounds them.
std::uint64_t in_ticks(std::chrono::nanoseconds t, std::uint64_t ticks_per_second) {
  // Seconds and remainder are converted apart: 12.345678901 s at 100 ticks gives 1200 + 34 = 1234.
  // Multiplying whole nanoseconds by 100 would overflow 64 bits after about 5.8 years of uptime.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(t);
  const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(t - seconds);
  return static_cast<std::uint64_t>(seconds.count()) * ticks_per_second +
         static_cast<std::uint64_t>(rest.count()) * ticks_per_second / 1'000'000'000;
}

double since_epoch(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

MachineScrape::MachineScrape(const MachineRoots& roots, ScrapeOptions options)
    : options_(options),
      // No GPU library: the endpoint serves no GPU figure.
      machine_(
          roots.proc, roots.sys, sysinfo::CounterMemory{},
          sysinfo::LinuxSystem::default_held_files(),
          sysinfo::DeviceSources{.addresses = nullptr, .nvidia_library = "", .clock = roots.clock}),
      os_(os_name(roots.os_release)),
      groups_({.top = options.top_processes,
               .by_pid = options.processes_by_pid,
               .kernel_threads_apart = options.kernel_threads_apart}) {}

void MachineScrape::log_textfile_errors(const Textfiles& read) {
  // Keyed by file name; the empty key stands for an error of the directory itself.
  std::unordered_map<std::string, std::string> now;
  if (!read.error.empty()) now[""] = read.error;
  for (const TextfileStatus& f : read.files)
    if (!f.error.empty()) now[f.name] = f.error;
  for (const auto& [file, why] : now) {
    const auto before = textfile_errors_.find(file);
    if (before != textfile_errors_.end() && before->second == why) continue;
    std::fprintf(stderr, "halvix-sample: --textfile-directory %s%s%s: %s\n",
                 options_.textfile_directory.c_str(), file.empty() ? "" : "/", file.c_str(),
                 why.c_str());
  }
  // Replaced whole, so a file that has recovered is forgotten and the same error is logged again
  // if it returns.
  textfile_errors_ = std::move(now);
}

Collected MachineScrape::operator()() {
  const bool with_processes = options_.top_processes > 0;
  const auto wall = std::chrono::system_clock::now();
  const auto started = std::chrono::steady_clock::now();
  // All three clocks are read before the refresh and mark its beginning: the wall clock for the
  // timestamp, the steady one for the duration, this one to compare with the processes' start
  // times.
  const auto listing_began = boot_clock();
  machine_.refresh(
      {.processes = with_processes ? sysinfo::ProcessDemand::list : sysinfo::ProcessDemand::none,
       .since_boot = true,
       .gpus = false,
       .filesystems = true});
  const sysinfo::Readings& reading = machine_.readings();
  // Tested before the groups are updated, so a failed reading leaves them, and the record of
  // logged errors, as they were.
  if (!reading.since_boot.complete)
    return {false, "The machine could not be read: /proc/stat or /proc/meminfo failed.\n"};
  if (with_processes)
    groups_.update(reading.processes, started,
                   in_ticks(listing_began, reading.since_boot.ticks_per_second));
  std::optional<Textfiles> textfiles;
  if (!options_.textfile_directory.empty()) {
    textfiles = read_textfiles(options_.textfile_directory, {}, &own_metric);
    log_textfile_errors(*textfiles);
  }
  // Covers the grouping and the textfiles too, but not the rendering, since the text itself
  // carries this figure.
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  return {true, render_metrics({.machine = reading,
                                .facts = machine_.processor_facts(),
                                .os = os_,
                                .version = options_.version,
                                .processes = with_processes ? &groups_.listed() : nullptr,
                                .by_pid = options_.processes_by_pid,
                                .duration_seconds = took.count(),
                                .timestamp_seconds = since_epoch(wall),
                                .textfiles = textfiles ? &*textfiles : nullptr})};
}

}  // namespace halvix::exporter
