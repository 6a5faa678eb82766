// The system-information facility: one interface, one implementation per operating system.
// An object is created once with a first full refresh and then refreshed in place; usage figures
// and processor shares are differences between two consecutive refreshes of the same object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sysinfo/sensors.hpp"

namespace halvix::sysinfo {

// What a process is doing, as far as the system tells it apart.
enum class ProcessState : std::uint8_t {
  running,    // on a processor or ready for one
  sleeping,   // waiting for an event
  disk_wait,  // waiting for a device, not interruptible
  idle,       // a kernel thread with nothing to do
  stopped,    // stopped by a signal or a debugger, or every thread suspended
  zombie,     // ended, not yet collected by its parent
};

// The longest process name handed out, in bytes: room for any file name (255 bytes), and a bound
// on what a process of anyone's can make each sample weigh, however long the name it gives itself.
inline constexpr std::size_t kNameBytes = 256;

struct Process {
  std::uint32_t pid = 0;
  // UTF-8; anything that was not valid text is replaced by U+FFFD; at most kNameBytes, cut where
  // a character ends.
  std::string name;
  float cpu = 0.0f;          // percent of one logical processor over the last process refresh
  std::uint64_t memory = 0;  // resident bytes
  // When the process started, in the system's own count (Linux: clock ticks since boot;
  // Windows: microseconds since 1970). With the pid it names one process: a recycled pid comes
  // with another start time. Below 2^53, so the page reads it back exactly.
  std::uint64_t start_time = 0;
  ProcessState state = ProcessState::running;
  std::uint32_t threads = 0;
  // Bytes read and written by the process since the previous process refresh; none while its
  // counters are not read (see Request), cannot be read (another user's process) or have no
  // earlier reading to compare with.
  std::optional<std::uint64_t> disk_bytes;
  // The process that started this one; 0 for none: the system names none, or the pid it names
  // now belongs to a later process (see settle_parents).
  std::uint32_t ppid = 0;
  // The user the process runs as, by name; empty where the system does not tell.
  std::string owner;
  // Processor time since it started, in the system's ticks (SinceBoot::ticks_per_second);
  // 0 where the system does not count it so.
  std::uint64_t cpu_ticks = 0;
  // A thread of the kernel's own, which renames itself as its work changes (Linux only).
  bool kernel_thread = false;
};

// Clears each parent that cannot have started its child: one that started later (the system
// reused the parent's pid for a new process after the parent ended), or the process itself.
// A parent absent from the listing is kept: the page shows its child at the top level.
// `scratch` keeps its capacity from one refresh to the next.
void settle_parents(std::vector<Process>& listing,
                    std::vector<std::pair<std::uint32_t, std::uint64_t>>& scratch);

// Facts about the processors that do not change while the machine runs; read once. A fact the
// machine does not expose is left empty, never guessed.
struct ProcessorFacts {
  std::string model;                     // e.g. "AMD Ryzen 7 5800X 8-Core Processor"; may be empty
  std::uint32_t logical = 0;             // logical processors online
  std::optional<std::uint32_t> sockets;  // physical packages
  std::optional<std::uint32_t> cores;    // physical cores over all packages
  std::optional<std::uint64_t> base_hz;  // the processor's rated (base) frequency
};

// Memory figures beyond the total and the available amount; empty where the system has none.
struct MemoryDetail {
  std::optional<std::uint64_t> committed;  // commit charge: memory promised to all processes
  std::optional<std::uint64_t> cached;     // file data held in memory
  std::optional<std::uint64_t> swap_total;
  std::optional<std::uint64_t> swap_used;
};

// Byte counters accumulated since the object was created. They never go backwards: a device
// counter that drops (interface re-created, driver reset) contributes its new value, not a
// negative step, so differences between two readings are always real traffic.
struct IoTotals {
  std::uint64_t net_rx = 0;  // every network interface but loopback
  std::uint64_t net_tx = 0;
  std::uint64_t disk_read = 0;  // whole block devices, not partitions, loop or ram devices
  std::uint64_t disk_write = 0;
};

// What a network interface carries, as a reader of its figures would tell it apart.
enum class NetworkKind : std::uint8_t {
  wired,     // a network card
  wireless,  // a wireless card
  virtual_,  // made by the system: bridge, bond, VLAN, veth, tap...
  tunnel,    // carries packets inside other packets: VPN, IP-in-IP, GRE, PPP...
};

// One whole disk (never a partition): its traffic since the previous device reading.
struct Disk {
  // The system's name ("nvme0n1", "sda"); device-mapper devices by the name they were given
  // ("vg-root"), software RAID by theirs ("md0"). Names that are not UTF-8 keep every byte
  // (as \xNN, text::escape_utf8), as do interfaces' names: two devices never share one.
  std::string name;
  std::string model;  // empty where the system does not tell
  std::uint64_t read_bytes = 0;
  std::uint64_t written_bytes = 0;
  std::uint64_t busy_ms = 0;              // time with I/O in flight
  std::optional<std::uint64_t> capacity;  // bytes; none until its details were read
};

// One network interface, loopback never: its traffic since the previous device reading.
struct NetworkInterface {
  std::string name;
  NetworkKind kind = NetworkKind::wired;
  std::uint64_t received_bytes = 0;
  std::uint64_t sent_bytes = 0;
  // The first address of each family, as text ("192.0.2.7", "fe80::1"); empty when it has none.
  std::string ipv4;
  std::string ipv6;
  std::optional<std::uint64_t> link_speed;  // bits per second, where the link tells
};

// One graphics processor, with what its driver tells.
struct Gpu {
  std::string name;
  std::optional<float> load;  // percent of its time busy
  std::optional<std::uint64_t> memory_used;
  std::optional<std::uint64_t> memory_total;
};

// How many processes and threads the machine runs.
struct ProcessCounts {
  std::uint64_t processes = 0;
  std::uint64_t threads = 0;
};

// The counts of a listing of every process.
inline ProcessCounts counts_of(const std::vector<Process>& listing) {
  ProcessCounts counts{.processes = listing.size()};
  for (const Process& p : listing) counts.threads += p.threads;
  return counts;
}

// How much of the process table a refresh reads, in rising order. Reading every process is most
// of a refresh's cost, so each is done only while someone looks.
enum class ProcessDemand : std::uint8_t {
  none,   // no process is read: the list keeps its last reading, and there are no counts
  count,  // only the numbers of processes and threads, taken the cheapest way the system has
  list,   // every process is read
};

// What one refresh reads. The costly figures (a read per processor or per process) are asked for
// only while a view shows them.
struct Request {
  ProcessDemand processes = ProcessDemand::list;
  bool processor_speed = false;  // the processors' current frequency
  bool process_io = false;       // every process's I/O counters (with the list)
  // The process list alone, and nothing else: a reading that the next refresh's shares and I/O
  // steps start from, while processors, memory and devices keep their last reading.
  bool processes_alone = false;
  // The devices' details that only their own page shows: addresses, link state and speed,
  // capacity. Their traffic and load are read every time, for their histories.
  bool device_details = false;
  // The system's own counters since boot and its gauges (SinceBoot), for the metrics endpoint:
  // taken from the same reading of each file as the figures above; never with processes_alone.
  bool since_boot = false;
  // The graphics processors at all (the endpoint serves none of them).
  bool gpus = true;
  // With them, their load and memory used where those cost a share of a core to collect
  // (Windows: every process's every engine is a counter instance); elsewhere read with the list.
  bool gpu_figures = false;
  // The mounted filesystems' space: a statvfs per mount, and a filesystem that stalls (a disk
  // spinning up) stalls the refresh, so it is read only while shown. Never with processes_alone.
  bool filesystems = false;
  bool operator==(const Request&) const = default;
};

// The processor modes the system counts time in, in the kernel's order. Guest time is already
// inside user and nice, so it is not a mode of its own.
inline constexpr std::size_t kCpuModes = 8;
inline constexpr std::array<std::string_view, kCpuModes> kCpuModeNames = {
    "user", "nice", "system", "idle", "iowait", "irq", "softirq", "steal"};
struct ProcessorTicks {
  std::uint32_t number = 0;
  std::array<std::uint64_t, kCpuModes> ticks{};  // clock ticks since boot, per mode
};

// Mean number of threads runnable or waiting for a disk, over 1, 5 and 15 minutes.
struct LoadAverages {
  double one = 0, five = 0, fifteen = 0;
};

// Microseconds that some, or all, runnable threads were stalled waiting for a resource.
struct PressureTotals {
  std::optional<std::uint64_t> some_us;
  std::optional<std::uint64_t> full_us;
};
struct Pressure {
  std::string_view resource;  // "cpu", "memory", "io"
  PressureTotals totals;
};

struct NetDeviceCounters {
  std::string device;
  std::uint64_t receive_bytes = 0, receive_packets = 0, receive_errors = 0, receive_drops = 0;
  std::uint64_t transmit_bytes = 0, transmit_packets = 0, transmit_errors = 0, transmit_drops = 0;
};

struct DiskCounters {
  std::string device;
  std::uint64_t read_bytes = 0, written_bytes = 0;
  std::uint64_t reads = 0, writes = 0;  // operations completed
  std::uint64_t busy_ms = 0;            // time with at least one operation in flight
  // Time spent on reads and on writes, summed over the operations (so they overlap), and the
  // busy time weighted by the operations in flight: what the mean wait and the queue come from.
  std::uint64_t read_ms = 0, write_ms = 0, weighted_ms = 0;
};

// A mounted filesystem's space, each real filesystem once (Windows: each drive's volume).
struct FilesystemFigures {
  std::string device, fstype, mountpoint;
  std::uint64_t size_bytes = 0, free_bytes = 0,
                avail_bytes = 0;  // avail: what a non-root user may use
  bool read_only = false;
  // Inodes; none where the filesystem keeps no fixed table of them (btrfs, FAT, Windows).
  std::optional<std::uint64_t> files, files_free;
};

// The endpoint's view of the kernel beside the window's figures: each from one file or call,
// each field empty where the kernel does not have it.

// One network interface's link, for the interfaces the endpoint lists.
struct LinkState {
  std::string device;
  bool up = false;                           // its operational state is "up"
  std::optional<bool> carrier;               // none while the interface is down
  std::optional<std::uint64_t> speed_bytes;  // per second; none where the link does not tell
  std::optional<std::uint64_t> mtu_bytes;
  std::optional<std::uint64_t> carrier_changes;  // since the interface was made
};

// The kernel's clock discipline, as a time daemon steers it (adjtimex).
struct ClockDiscipline {
  double offset_seconds = 0;   // of the clock from the time source, as last estimated
  double frequency_ratio = 1;  // the clock's speed as adjusted: 1 + parts per million / 1e6
  double max_error_seconds = 0, estimated_error_seconds = 0;
  std::int64_t status = 0;  // the kernel's STA_* bits
  bool synchronised = false;
  std::int64_t time_constant = 0;  // of the phase-locked loop
  double tick_seconds = 0;         // between clock interrupts
  std::int64_t tai_offset_seconds = 0;
};

// The sockets of /proc/net/sockstat and sockstat6.
struct SocketCounts {
  std::optional<std::uint64_t> used;  // sockets of every kind
  std::optional<std::uint64_t> tcp_inuse, tcp_orphan, tcp_tw, tcp_alloc, tcp_mem_bytes;
  std::optional<std::uint64_t> udp_inuse, udp_mem_bytes;
  std::optional<std::uint64_t> tcp6_inuse, udp6_inuse;
};

// The TCP counters of /proc/net/snmp (Tcp) and /proc/net/netstat (TcpExt) that alerts use.
struct TcpCounters {
  std::optional<std::uint64_t> retrans_segs, out_rsts, in_errs;
  std::optional<std::uint64_t> listen_overflows, listen_drops;
};

// What the kernel holds that runs out or goes wrong: connection tracking, file handles, faults.
struct KernelCounts {
  std::optional<std::uint64_t> conntrack_entries, conntrack_limit;  // none without the module
  std::optional<std::uint64_t> files_allocated, files_maximum;
  std::optional<std::uint64_t> major_faults, oom_kills;  // since boot
};

// One hwmon input as the endpoint labels it: its chip by the place of the chip's device
// ("platform_coretemp_0"), its input by the file's stem ("temp1"), with its reading.
struct HwmonInput {
  std::string chip;
  std::string sensor;
  Sensor reading;
};

// One thermal zone, whether or not a hwmon chip lists it too.
struct ThermalZone {
  std::string zone;  // its number, "0" of thermal_zone0
  std::string type;
  std::optional<double> celsius;
};

// One power supply as the kernel reports it, in base units.
struct PowerSupplyFigures {
  std::string name;
  std::optional<std::int64_t> online;  // adapters: 1 while plugged in
  std::optional<double> capacity;      // percent, the battery's own figure
  std::optional<double> energy_watthours, charge_amperehours, power_watts;
};

// This program's own process.
struct SelfFigures {
  std::uint64_t cpu_ticks = 0;
  std::uint64_t resident_bytes = 0;
  std::uint64_t start_time = 0;  // clock ticks after boot
  std::optional<std::uint64_t> open_files;
};

// Whether one source file could be read, for the endpoint's own health.
struct SourceRead {
  std::string_view file;  // as the kernel names it, "/proc/stat"
  bool ok = false;
};

// The counters the system keeps since it started, and its gauges, as it keeps them: nothing is a
// difference between two refreshes, so a refresh that asks for them may come at any time. Each
// stays empty where the system does not have it.
struct SinceBoot {
  std::uint64_t ticks_per_second = 100;  // the unit of every tick count here
  std::vector<ProcessorTicks> processors;
  std::optional<std::uint64_t> boot_time;  // seconds since 1970
  std::optional<std::uint64_t> running;    // threads runnable now
  std::optional<std::uint64_t> blocked;    // threads waiting for I/O
  std::optional<std::uint64_t> buffers, swap_free;
  std::optional<LoadAverages> load;
  std::optional<std::uint64_t> threads;  // every thread on the machine
  std::uint64_t processes = 0;           // entries of the process listing
  // Only the devices whose bytes the machine's totals count (counts_once).
  std::vector<NetDeviceCounters> network;
  std::vector<DiskCounters> disks;
  std::vector<Pressure> pressure;
  std::vector<LinkState> links;  // of the interfaces in `network`, in its order
  std::optional<ClockDiscipline> clock;
  SocketCounts sockets;
  TcpCounters tcp;
  KernelCounts kernel_counts;
  std::vector<HwmonInput> hwmon;
  std::vector<ThermalZone> thermal_zones;
  std::vector<PowerSupplyFigures> power_supplies;
  // Mean current frequency in Hz, only where the system keeps it without a costly reading.
  std::optional<std::uint64_t> processor_speed;
  std::string hostname, kernel;
  std::optional<SelfFigures> self;
  std::vector<SourceRead> sources;  // each file the refresh read, in its order
  // Whether the files that every reading needs could be read (Linux: /proc/stat, /proc/meminfo).
  bool complete = false;
};

// The figures of the latest refresh; each stays as it was when a refresh did not read it.
struct Readings {
  // Usage of each logical processor in percent (0 to 100), in a fixed order.
  std::vector<float> processor_usages;
  std::uint64_t total_memory = 0;
  std::uint64_t available_memory = 0;
  MemoryDetail memory;
  std::vector<Process> processes;
  // From the latest refresh's process reading: the list's counts, or the cheap count; none when
  // it read no process or the system gives no listing.
  std::optional<ProcessCounts> counts;
  IoTotals io;
  // Mean current frequency of the logical processors in Hz, when the latest processor reading
  // was asked to measure it.
  std::optional<std::uint64_t> processor_speed;
  // Time since the machine started, from the latest processor reading.
  std::optional<std::uint64_t> uptime_seconds;
  // Each device with its traffic since the previous refresh that read devices, in the
  // system's order; details keep their last reading while a refresh does not ask for them.
  std::vector<Disk> disks;
  std::vector<NetworkInterface> interfaces;
  std::vector<Gpu> gpus;
  // Every temperature, fan and voltage input, and the batteries and mains power, as of the latest
  // whole refresh.
  std::vector<Sensor> sensors;
  PowerStatus power;
  // As of the latest refresh that asked for them (Request::filesystems); empty before.
  std::vector<FilesystemFigures> filesystems;
  SinceBoot since_boot;  // read only when a refresh asks for it
};

// A backend reads everything a request asks for in one refresh, each of the system's sources once,
// in an order of its own: no sequence of calls is owed. The base holds what it read.
class System {
 public:
  virtual ~System() = default;

  void refresh(const Request& request) {
    read(request);
    // A list is counted as it stands; a count is the backend's own.
    if (request.processes == ProcessDemand::list) {
      settle_parents(readings_.processes, parent_scratch_);
      readings_.counts = counts_of(readings_.processes);
    }
    if (request.processes == ProcessDemand::none) readings_.counts.reset();
  }

  const Readings& readings() const { return readings_; }
  const std::vector<float>& processor_usages() const { return readings_.processor_usages; }
  std::uint64_t total_memory() const { return readings_.total_memory; }
  std::uint64_t available_memory() const { return readings_.available_memory; }
  const std::vector<Process>& processes() const { return readings_.processes; }
  IoTotals io_totals() const { return readings_.io; }
  std::optional<std::uint64_t> processor_speed() const { return readings_.processor_speed; }
  std::optional<std::uint64_t> uptime_seconds() const { return readings_.uptime_seconds; }
  MemoryDetail memory_detail() const { return readings_.memory; }
  const ProcessorFacts& processor_facts() const { return facts_; }

 protected:
  // Reads what `request` asks for into readings_; for a count, its counts too.
  virtual void read(const Request& request) = 0;

  Readings readings_;
  ProcessorFacts facts_;  // read once, by the backend's constructor

 private:
  std::vector<std::pair<std::uint32_t, std::uint64_t>> parent_scratch_;
};

// A facility of backend T, made with its first full refresh: the reading that the first
// differences (usages, shares, byte steps) start from.
template <typename T>
class FirstRefreshed final : public T {
 public:
  template <typename... Args>
  explicit FirstRefreshed(Args&&... args) : T(std::forward<Args>(args)...) {
    this->refresh(Request{});
  }
};

// The facility of the operating system this was built for, already refreshed once in full.
std::unique_ptr<System> make_system();

// Lets this program have as many files open as the system allows it, so that the facility can
// keep every process's files open between refreshes. Each program calls it once at start, before
// its first facility is made.
void raise_open_file_limit();

}  // namespace halvix::sysinfo
