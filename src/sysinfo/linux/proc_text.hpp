// The kernel's text files that the Linux facility reads, parsed by pure functions of the text:
// the facility calls them on what it read, the fuzzers on anything at all. Results point into the
// text given; nothing here reads a file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sysinfo/system.hpp"

namespace halvix::sysinfo::proc {

// Moves past spaces and tabs, then parses an unsigned decimal that saturates at the top of the
// range; a leading '-' reads as 0.
std::uint64_t next_number(std::string_view& s);
// The text up to the next line break (not included); `s` moves past it.
std::string_view next_line(std::string_view& s);
// The value of the first line "key<blanks>:<value>" whose key is `key`, blanks around it
// removed; none when no line has that key.
std::optional<std::string_view> keyed_value(std::string_view text, std::string_view key);
// The value of a one-value file of /sys: its first line, blanks around it removed.
std::string_view sysfs_value(std::string_view text);
// The value of the first line "key=value" of a uevent text; none when no line has that key.
std::optional<std::string_view> uevent_value(std::string_view text, std::string_view key);
// The leading unsigned decimal of `text` (after blanks); none when it starts with no digit.
std::optional<std::uint64_t> leading_number(std::string_view text);

// What /proc/stat tells: the time of all processors together and of each numbered one in each
// mode, the boot time and the scheduler's counts. Replaces what `out` held.
struct StatFigures {
  std::optional<std::array<std::uint64_t, kCpuModes>> all;  // the "cpu" line
  std::vector<ProcessorTicks> processors;
  std::optional<std::uint64_t> boot_time;  // seconds since 1970
  std::optional<std::uint64_t> running;    // threads runnable now
  std::optional<std::uint64_t> blocked;    // threads waiting for I/O
};
void parse_stat(std::string_view stat, StatFigures& out);
// Of a processor's modes, the ticks spent on work (everything but idle and iowait) and idle.
struct CpuTimes {
  std::uint64_t busy = 0;
  std::uint64_t idle = 0;
};
CpuTimes busy_and_idle(const std::array<std::uint64_t, kCpuModes>& ticks);

// The fields of one /proc/<pid>/stat that the facility uses.
struct ProcessStat {
  std::string_view comm;     // as the kernel keeps it: at most 15 bytes, any bytes but NUL
  std::uint64_t parent = 0;  // the parent's pid
  std::uint64_t flags = 0;
  std::uint64_t utime = 0;
  std::uint64_t stime = 0;
  char state = 'S';  // the state letter: R, S, D, T, Z ...
  std::uint64_t threads = 0;
  std::int64_t nice = 0;         // -20 (most favoured) to 19
  std::uint64_t start_time = 0;  // clock ticks after boot
  std::uint64_t rss = 0;         // pages
  // Where the program's text is mapped: set by each exec (and moved by address randomisation),
  // so a change tells an exec that kept the 15-byte name. 0 where the kernel hides it (another
  // user's process) and for kernel threads and zombies.
  std::uint64_t code_start = 0;
};
// nullopt when the text has no "(comm)".
std::optional<ProcessStat> parse_process_stat(std::string_view text);
// The state of a stat line's letter. Letters of older kernels ('W' paging, 'x' dead) and any
// unknown one read as sleeping, the state of most processes.
ProcessState state_from_letter(char letter);

// The user ids of a /proc/<pid>/status text, its "Uid:" line; none without a whole one. The
// effective user is the one the process acts as, and so the one it is shown by; the real and
// saved ones decide, with the sender's, whether a signal may reach it.
struct ProcessUids {
  std::uint64_t real = 0;
  std::uint64_t effective = 0;
  std::uint64_t saved = 0;
};
std::optional<ProcessUids> parse_uids(std::string_view status);

// The arguments of a /proc/<pid>/cmdline text: NUL-separated, the last one NUL-terminated. A
// process that rewrote its arguments into one text with spaces reads as that one argument.
std::vector<std::string_view> split_arguments(std::string_view cmdline);

// Of a /proc/<pid>/smaps_rollup text: the resident bytes only this process maps (Private_Clean +
// Private_Dirty) and those it shares (Shared_Clean + Shared_Dirty); none without those lines.
struct MemorySplit {
  std::uint64_t private_bytes = 0;
  std::uint64_t shared_bytes = 0;
};
std::optional<MemorySplit> parse_smaps_rollup(std::string_view text);

// When the machine started, in seconds since 1970: the "btime" line of /proc/stat.
std::optional<std::uint64_t> parse_boot_time(std::string_view stat);

// read_bytes + write_bytes of a /proc/<pid>/io text: what the process made the storage layer
// fetch or send, not what it copied between caches. None when either line is missing.
std::optional<std::uint64_t> parse_io(std::string_view io);

// The kernel cuts a process's name to 15 bytes. These give the full name that starts with that
// cut name: from the command line (argv[0], then argv[1] where an interpreter runs a script),
// or from the target of the exe link (" (deleted)" dropped); empty when none does.
std::string_view long_name_from_cmdline(std::string_view comm, std::string_view cmdline);
std::string_view long_name_from_exe(std::string_view comm, std::string_view exe_target);
// The name handed out: valid UTF-8 (anything else becomes U+FFFD), never blank, at most
// kNameBytes.
std::string shown_name(std::string_view chosen, std::string_view pid);

struct MemoryFigures {
  std::uint64_t total = 0;      // bytes
  std::uint64_t available = 0;  // bytes; MemFree on kernels without MemAvailable
  MemoryDetail detail;          // Committed_AS, Cached, swap; each absent when not listed
  std::optional<std::uint64_t> buffers, swap_free;
};
MemoryFigures parse_meminfo(std::string_view meminfo);

// Whole seconds since the machine started, from a /proc/uptime text.
std::optional<std::uint64_t> parse_uptime(std::string_view uptime);

// Threads of the whole machine: the number after the slash of /proc/loadavg's fourth field
// ("1/269"); none when the text has no such field.
std::optional<std::uint64_t> parse_loadavg_threads(std::string_view loadavg);

// The processor numbers of a kernel list such as "0-3,8,10-11"; empty for a malformed one.
std::vector<std::uint32_t> parse_cpu_list(std::string_view list);
// The same into `out`, which keeps its room from one reading to the next.
void parse_cpu_list(std::string_view list, std::vector<std::uint32_t>& out);
// The model of the first processor that names one in a /proc/cpuinfo text; empty when none does.
std::string model_name(std::string_view cpuinfo);
// Mean of the "cpu MHz" lines of a /proc/cpuinfo text, in Hz; none when it has no such line.
std::optional<std::uint64_t> cpuinfo_speed(std::string_view cpuinfo);

// One device of /proc/net/dev or /proc/diskstats: every number of its row after the name, in the
// kernel's order (missing ones 0), each named by its place below.
inline constexpr std::size_t kDeviceFields = 16;
struct DeviceRow {
  std::string_view name;
  std::array<std::uint64_t, kDeviceFields> fields{};
};
// The places in `fields` of the counters that the readers use.
namespace net_field {
inline constexpr std::size_t kRxBytes = 0, kRxPackets = 1, kRxErrors = 2, kRxDrops = 3,
                             kTxBytes = 8, kTxPackets = 9, kTxErrors = 10, kTxDrops = 11;
}
namespace disk_field {
inline constexpr std::size_t kReads = 0, kSectorsRead = 2, kReadMs = 3, kWrites = 4,
                             kSectorsWritten = 6, kWriteMs = 7, kBusyMs = 9, kWeightedMs = 10;
}
// Each replaces what `rows` held.
void parse_net_dev(std::string_view text, std::vector<DeviceRow>& rows);
void parse_diskstats(std::string_view text, std::vector<DeviceRow>& rows);

// The three load averages of /proc/loadavg; none unless all three read as numbers.
std::optional<LoadAverages> parse_load_averages(std::string_view loadavg);

// The "total=" microseconds of a /proc/pressure/* file's "some" and "full" lines.
PressureTotals parse_pressure(std::string_view text);

// One line of /proc/self/mountinfo, octal escapes (\040 for a space) undone.
struct MountLine {
  std::string_view device_number;  // "major:minor"
  std::string mountpoint;
  std::string fstype;  // with its subtype ("fuse.sshfs") as listed
  std::string source;
  // Mounted read-only here, or its filesystem is (the per-mount or the superblock's "ro").
  bool read_only = false;
};
// Replaces what `out` held with the mounts of a mountinfo text; malformed lines are skipped.
void parse_mountinfo(std::string_view text, std::vector<MountLine>& out);
// A filesystem type as /proc/filesystems lists it: "nodev" marks those that need no block device
// (proc, tmpfs, cgroup and the like, and network filesystems).
struct FilesystemType {
  std::string name;
  bool nodev = false;
  bool operator==(const FilesystemType&) const = default;
};
std::vector<FilesystemType> filesystem_types(std::string_view text);

}  // namespace halvix::sysinfo::proc
