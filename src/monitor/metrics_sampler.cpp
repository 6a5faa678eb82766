#include "monitor/metrics_sampler.hpp"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace halvix::monitor {

MetricsSampler::MetricsSampler(SamplerDeps deps) : deps_(std::move(deps)) {}

// The clock is read after the facility is created, so the first cycle's span runs from the end of
// the creation and leaves out the time that took.
void MetricsSampler::start() {
  system_ = deps_.make_system();
  previous_instant_ = deps_.monotonic_now();
  last_give_back_ = previous_instant_;
  // The facility's totals start from 0 at its creation, and so do ours.
  previous_totals_ = {};
}

void Wakeup::notify() {
  {
    // The flag changes under the mutex that wait() holds while it tests it. Otherwise a notice
    // could fall between the test and the sleep and be missed until the duration ran out.
    std::lock_guard lock(mutex_);
    notified_ = true;
  }
  woken_.notify_all();
}

bool Wakeup::wait(const std::stop_token& stop, std::chrono::nanoseconds duration) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before sleeping, so an earlier notice returns at once, and a spurious
  // wake goes back to waiting.
  woken_.wait_for(lock, stop, duration, [this] { return notified_; });
  // Read and cleared under the same lock: several notices before this point count as one, and one
  // that comes later stays for the next wait.
  return std::exchange(notified_, false);
}

void MetricsSampler::pause(const std::stop_token& stop, std::chrono::nanoseconds duration) {
  // An injected sleep replaces the whole wait: neither a stop request nor the wakeup is passed to
  // it, so the caller checks for a stop afterwards.
  if (deps_.sleep) return deps_.sleep(duration);
  // A wait that a stop request wakes, so that the program's end never waits out a pause.
  (deps_.wakeup != nullptr ? *deps_.wakeup : own_wakeup_).wait(stop, duration);
}

void MetricsSampler::run_cycle(std::stop_token stop) {
  pause(stop, deps_.interval);
  if (stop.stop_requested()) return;
  sysinfo::System& system = *system_;
  sysinfo::Request request = deps_.request ? deps_.request() : sysinfo::Request{};
  request.processes_alone = false;  // the cycle alone decides when the processes go first
  gate_filesystems(request);
  const ProcessDemand processes = request.processes;
  // The processes' own byte steps are over the time since their reading before this one.
  std::chrono::steady_clock::time_point processes_since = previous_instant_;
  const bool listed = processes == ProcessDemand::list;
  if (listed && (!processes_fresh_ || (request.process_io && !process_io_fresh_))) {
    sysinfo::Request alone = request;
    alone.processes_alone = true;
    system.refresh(alone);
    processes_since = deps_.monotonic_now();
    pause(stop, kFreshShareSpan);
    if (stop.stop_requested()) return;
  }
  system.refresh(request);
  processes_fresh_ = listed;
  process_io_fresh_ = listed && request.process_io;
  const auto now = deps_.monotonic_now();
  const auto seconds_since = [now](std::chrono::steady_clock::time_point then) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - then).count();
    return static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
  };
  const double elapsed = seconds_since(previous_instant_);
  const sysinfo::IoTotals totals = system.io_totals();

  build_record_into(record_, system, io_rates(totals, previous_totals_, elapsed),
                    seconds_since(processes_since), processes, elapsed);
  // A count is the system's own, taken without the list.
  if (const auto& counts = system.readings().counts; processes == ProcessDemand::count && counts) {
    record_.process_count = counts->processes;
    record_.thread_count = counts->threads;
  }
  // A clock set before 1970 reads as 1970.
  const auto since_1970 =
      std::chrono::duration_cast<std::chrono::milliseconds>(deps_.wall_now().time_since_epoch());
  record_.sampled_at = static_cast<std::uint64_t>(std::max<std::int64_t>(0, since_1970.count()));
  emit_record();
  if (deps_.give_back && now - last_give_back_ >= kGiveBackSpan) {
    trim_buffers();
    deps_.give_back();
    last_give_back_ = now;
  }

  previous_totals_ = totals;
  previous_instant_ = now;
}

void MetricsSampler::gate_filesystems(sysinfo::Request& request) {
  if (!request.filesystems) return;
  // Space changes slowly; a view that shows it gets a fresh list every filesystem_span, and the
  // last one in the records between.
  const auto now = deps_.monotonic_now();
  if (filesystems_read_ && now - *filesystems_read_ < deps_.filesystem_span) {
    request.filesystems = false;
    return;
  }
  filesystems_read_ = now;
}

void MetricsSampler::emit_record() {
  if (!deps_.emit) return;
  // Written once, over the last cycle's text; its form is the writer's, proven by its tests.
  text_.clear();
  append_json(text_, record_);
  // A failed emission (the shell shutting down, a closed pipe) loses only this record.
  (void)deps_.emit(record_.processes_listed ? kMetricsEvent : kMetricsHistoryEvent, text_);
}

void MetricsSampler::trim_buffers() {
  // Room for twice what the last cycle used is kept; more is a spell of many processes gone by.
  if (text_.capacity() > 2 * text_.size()) text_.shrink_to_fit();
  if (auto& list = record_.all_processes; list.capacity() > 2 * list.size()) list.shrink_to_fit();
}

void MetricsSampler::run(std::stop_token stop) {
  start();
  while (!stop.stop_requested()) run_cycle(stop);
}

namespace {

// Every figure back to its default, the lists and the model's text emptied but not freed.
void clear_keeping_capacity(SystemMetrics& m) {
  auto processes = std::move(m.all_processes);
  auto usages = std::move(m.cpu_usages);
  auto model = std::move(m.cpu_model);
  auto disks = std::move(m.disks);
  auto interfaces = std::move(m.interfaces);
  auto gpus = std::move(m.gpus);
  auto sensors = std::move(m.sensors);
  auto batteries = std::move(m.batteries);
  auto filesystems = std::move(m.filesystems);
  m = SystemMetrics{};
  const auto emptied = [](auto& from, auto& to) {
    from.clear();
    to = std::move(from);
  };
  emptied(processes, m.all_processes);
  emptied(usages, m.cpu_usages);
  emptied(model, m.cpu_model);
  emptied(disks, m.disks);
  emptied(interfaces, m.interfaces);
  emptied(gpus, m.gpus);
  emptied(sensors, m.sensors);
  emptied(batteries, m.batteries);
  emptied(filesystems, m.filesystems);
}

// The process table's entries, with the counts; names and owners point into the facility's list.
void add_processes(SystemMetrics& m, const std::vector<sysinfo::Process>& processes,
                   double span_seconds) {
  const sysinfo::ProcessCounts counts = sysinfo::counts_of(processes);
  m.process_count = counts.processes;
  m.thread_count = counts.threads;
  m.all_processes.reserve(processes.size());
  for (const sysinfo::Process& p : processes) {
    ProcessInfo& info = m.all_processes.emplace_back();
    info.pid = p.pid;
    info.name = p.name;
    info.cpu = p.cpu;
    info.memory = p.memory;
    info.start_time = p.start_time;
    info.state = process_state_name(p.state);
    info.threads = p.threads;
    if (p.disk_bytes) info.disk_speed = rate_per_second(*p.disk_bytes, 0, span_seconds);
    info.ppid = p.ppid;
    info.user = p.owner;
  }
}

void add_memory(SystemMetrics& m, const sysinfo::System& system) {
  m.ram_total = system.total_memory();
  // Available memory above the total would make the used figure wrap around to 16 EB.
  m.ram_available = std::min(system.available_memory(), m.ram_total);
  m.ram_used = m.ram_total - m.ram_available;
  const sysinfo::MemoryDetail memory = system.memory_detail();
  m.ram_committed = memory.committed;
  m.ram_cached = memory.cached;
  m.swap_total = memory.swap_total;
  m.swap_used = memory.swap_used;
}

void add_processors(SystemMetrics& m, const sysinfo::System& system) {
  const auto& usages = system.processor_usages();
  m.cpu_usage = processor_mean(usages);
  m.cpu_usages.assign(usages.begin(), usages.end());
  m.cpu_speed = system.processor_speed();
  const sysinfo::ProcessorFacts& facts = system.processor_facts();
  m.cpu_model = facts.model;
  // The facility's count of processors it measures stands in where the facts have none.
  m.cpu_logical = facts.logical != 0 ? facts.logical : static_cast<std::uint32_t>(usages.size());
  m.cpu_sockets = facts.sockets;
  m.cpu_cores = facts.cores;
  m.cpu_base_speed = facts.base_hz;
}

// Each device's rates and busy share are its steps over `span` seconds.
void add_devices(SystemMetrics& m, const sysinfo::Readings& readings, double span) {
  m.disks.reserve(readings.disks.size());
  for (const sysinfo::Disk& d : readings.disks) {
    m.disks.push_back({.name = d.name,
                       .model = d.model,
                       .read_speed = rate_per_second(d.read_bytes, 0, span),
                       .write_speed = rate_per_second(d.written_bytes, 0, span),
                       .busy = busy_share(d.busy_ms, span),
                       .capacity = d.capacity});
  }
  m.interfaces.reserve(readings.interfaces.size());
  for (const sysinfo::NetworkInterface& n : readings.interfaces) {
    m.interfaces.push_back({.name = n.name,
                            .kind = interface_kind_name(n.kind),
                            .rx_speed = rate_per_second(n.received_bytes, 0, span),
                            .tx_speed = rate_per_second(n.sent_bytes, 0, span),
                            .ipv4 = n.ipv4,
                            .ipv6 = n.ipv6,
                            .link_speed = n.link_speed});
  }
  m.gpus.reserve(readings.gpus.size());
  for (const sysinfo::Gpu& g : readings.gpus) {
    m.gpus.push_back({.name = g.name,
                      .load = g.load,
                      .memory_used = g.memory_used,
                      .memory_total = g.memory_total});
  }
}

std::optional<float> as_float(const std::optional<double>& v) {
  if (!v) return std::nullopt;
  return static_cast<float>(*v);
}

void add_power_and_sensors(SystemMetrics& m, const sysinfo::Readings& readings) {
  m.sensors.reserve(readings.sensors.size());
  for (const sysinfo::Sensor& s : readings.sensors) {
    m.sensors.push_back({.chip = s.chip,
                         .device = s.device,
                         .label = s.label,
                         .kind = sysinfo::kind_word(s.kind),
                         .value = as_float(s.value),
                         .high = as_float(s.high),
                         .critical = as_float(s.critical)});
  }
  m.batteries.reserve(readings.power.batteries.size());
  for (const sysinfo::Battery& b : readings.power.batteries) {
    m.batteries.push_back({.name = b.name,
                           .charge = as_float(b.charge),
                           .state = sysinfo::state_word(b.state),
                           .power = as_float(b.power),
                           .time_to_empty = b.time_to_empty,
                           .time_to_full = b.time_to_full,
                           .health = as_float(b.health),
                           .cycle_count = b.cycle_count});
  }
  m.mains_power = readings.power.mains_power;
}

void add_filesystems(SystemMetrics& m, const std::vector<sysinfo::FilesystemFigures>& list) {
  m.filesystems.reserve(list.size());
  for (const sysinfo::FilesystemFigures& f : list) {
    // Used is what is no longer free, the superuser's reserve included, as the size counts it.
    m.filesystems.push_back({.device = f.device,
                             .mount_point = f.mountpoint,
                             .type = f.fstype,
                             .size = f.size_bytes,
                             .used = f.size_bytes - std::min(f.free_bytes, f.size_bytes),
                             .available = f.avail_bytes,
                             .read_only = f.read_only});
  }
}

}  // namespace

SystemMetrics MetricsSampler::build_record(const sysinfo::System& system, const IoRates& rates,
                                           double process_span_seconds, ProcessDemand demand,
                                           double device_span_seconds) {
  SystemMetrics m;
  build_record_into(m, system, rates, process_span_seconds, demand, device_span_seconds);
  return m;
}

void MetricsSampler::build_record_into(SystemMetrics& m, const sysinfo::System& system,
                                       const IoRates& rates, double process_span_seconds,
                                       ProcessDemand demand, double device_span_seconds) {
  clear_keeping_capacity(m);
  add_processors(m, system);
  add_memory(m, system);
  m.disk_read_speed = rates.disk_read;
  m.disk_write_speed = rates.disk_write;
  m.net_rx_speed = rates.net_rx;
  m.net_tx_speed = rates.net_tx;
  m.processes_listed = demand == ProcessDemand::list;
  // Without a reading of this cycle the facility's table is old: neither listed nor counted.
  if (m.processes_listed) add_processes(m, system.processes(), process_span_seconds);
  m.uptime = system.uptime_seconds();
  add_devices(m, system.readings(), device_span_seconds);
  add_power_and_sensors(m, system.readings());
  add_filesystems(m, system.readings().filesystems);
}

std::string_view interface_kind_name(sysinfo::NetworkKind kind) {
  // In the order of the kinds' declaration.
  static constexpr std::string_view kNames[] = {"wired", "wireless", "virtual", "tunnel"};
  // The kind's number is the index, so a reordered enumeration needs the names reordered with it.
  // A value past the table reads as "wired".
  const auto index = static_cast<std::size_t>(kind);
  return index < std::size(kNames) ? kNames[index] : kNames[0];
}

float busy_share(std::uint64_t busy_ms, double elapsed_seconds) {
  // Written as a negation so that NaN is turned away too. Below, ms / (s * 1000) * 100 shortens to
  // ms / (s * 10): 500 ms busy in 2 s is 500 / 20 = 25 percent, and 2010 ms would be 100.5, cut to
  // 100.
  if (!(elapsed_seconds > 0.0)) return 0.0f;
  // The kernel's busy clock may run a little ahead of ours across one interval.
  return static_cast<float>(
      std::min(100.0, static_cast<double>(busy_ms) / (elapsed_seconds * 10.0)));
}

std::string_view process_state_name(sysinfo::ProcessState state) {
  switch (state) {
    case sysinfo::ProcessState::running:
      return "running";
    case sysinfo::ProcessState::sleeping:
      return "sleeping";
    case sysinfo::ProcessState::disk_wait:
      return "disk_wait";
    case sysinfo::ProcessState::idle:
      return "idle";
    case sysinfo::ProcessState::stopped:
      return "stopped";
    case sysinfo::ProcessState::zombie:
      return "zombie";
  }
  // Reached only by a value outside the named states. With no default case above, a compiler can
  // warn when a new state has no word.
  return "running";
}

float processor_mean(std::span<const float> usages) {
  // Without this, an empty span would divide 0 by 0 and give NaN.
  if (usages.empty()) return 0.0f;
  float sum = 0.0f;
  for (float u : usages) sum += u;
  return sum / static_cast<float>(usages.size());
}

IoRates io_rates(const sysinfo::IoTotals& current, const sysinfo::IoTotals& previous,
                 double elapsed_seconds) {
  // Each total is judged alone: one that stepped back reads as 0 while the other three keep their
  // rates.
  return {.net_rx = rate_per_second(current.net_rx, previous.net_rx, elapsed_seconds),
          .net_tx = rate_per_second(current.net_tx, previous.net_tx, elapsed_seconds),
          .disk_read = rate_per_second(current.disk_read, previous.disk_read, elapsed_seconds),
          .disk_write = rate_per_second(current.disk_write, previous.disk_write, elapsed_seconds)};
}

std::uint64_t rate_per_second(std::uint64_t current, std::uint64_t previous,
                              double elapsed_seconds) {
  // A total that stepped back moved no bytes; its modulo difference would read as 16 EB/s.
  if (!(elapsed_seconds > 0.0) || current < previous) return 0;
  // Example: from 1000 to 3000 bytes in 2.5 s is 800 per second; 5 bytes in 2 s is 2.5, which the
  // final cast cuts to 2.
  const double quotient = static_cast<double>(current - previous) / elapsed_seconds;
  if (!(quotient >= 0.0)) return 0;  // negative or not a number
  // The bound is 2^64 itself, since the largest 64-bit integer has no exact double. Casting a
  // double this large, or the infinity of a tiny span, would be undefined behaviour.
  if (quotient >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(quotient);
}

}  // namespace halvix::monitor
