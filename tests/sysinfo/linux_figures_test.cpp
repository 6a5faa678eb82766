// The Linux facility's figures beyond usage and memory: processor facts and frequency, uptime,
// the memory detail, and each process's state, threads and disk steps, read from fixture trees.
#include <map>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_tree.hpp"
#include "sysinfo/linux/linux_system.hpp"
#include "sysinfo/linux/proc_text.hpp"

namespace halvix::sysinfo {
namespace {

using halvix::testing::FixtureTree;
using halvix::testing::io_text;

constexpr std::uint64_t kMHz = 1000000;

std::string cpuinfo(int processors, const std::string& model, const std::string& mhz = "") {
  std::string text;
  for (int i = 0; i < processors; ++i) {
    text += "processor\t: " + std::to_string(i) + "\nvendor_id\t: GenuineIntel\n";
    if (!model.empty()) text += "model name\t: " + model + "\n";
    if (!mhz.empty()) text += "cpu MHz\t\t: " + mhz + "\n";
    text += "flags\t\t: fpu vme\n\n";
  }
  return text;
}

// A stat line with the fields the facility reads: state letter, times, thread count, start time.
std::string stat_line(std::uint32_t pid, char state, std::uint64_t threads,
                      std::uint64_t start = 100) {
  return std::to_string(pid) + " (p" + std::to_string(pid) + ") " + state +
         " 1 1 1 0 -1 4194560 10 0 0 0 5 5 0 0 20 0 " + std::to_string(threads) + " 0 " +
         std::to_string(start) + " 1234567 10 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3\n";
}

struct Machine : ::testing::Test {
  FixtureTree tree;
  void SetUp() override {
    tree.write("proc/stat", "cpu  1 0 1 10 0 0 0 0 0 0\ncpu0 1 0 1 10 0 0 0 0 0 0\n");
    tree.write("proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 500 kB\n");
    tree.write("proc/uptime", "372.32 5103.14\n");
    tree.write("proc/net/dev", "h1\nh2\n");
    tree.write("proc/diskstats", "");
  }
  // Processor `cpu` in package `package`, core `core`, with cpufreq files when kHz are given.
  void processor(int cpu, int package, int core, std::uint64_t cur_khz = 0,
                 std::uint64_t base_khz = 0) {
    const std::string dir = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/";
    tree.write(dir + "topology/physical_package_id", std::to_string(package) + "\n");
    tree.write(dir + "topology/core_id", std::to_string(core) + "\n");
    if (cur_khz) tree.write(dir + "cpufreq/scaling_cur_freq", std::to_string(cur_khz) + "\n");
    if (base_khz) tree.write(dir + "cpufreq/base_frequency", std::to_string(base_khz) + "\n");
  }
  std::map<std::uint32_t, Process> table(const LinuxSystem& s) {
    std::map<std::uint32_t, Process> out;
    for (const Process& p : s.processes()) out[p.pid] = p;
    return out;
  }
};

TEST_F(Machine, TwoSocketsWithTwoThreadsPerCore) {
  tree.write("proc/cpuinfo", cpuinfo(8, "Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz", "800.000"));
  tree.write("sys/devices/system/cpu/online", "0-7\n");
  // Package 0 holds cores 0 and 1, package 1 cores 0 and 1 again: core ids repeat per package.
  const std::uint64_t khz[] = {1000000, 2000000, 3000000, 4000000,
                               1000000, 2000000, 3000000, 4000000};
  for (int cpu = 0; cpu < 8; ++cpu) processor(cpu, cpu / 4, (cpu / 2) % 2, khz[cpu], 2100000);
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  const ProcessorFacts& f = s.processor_facts();
  EXPECT_EQ(f.model, "Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz");
  EXPECT_EQ(f.logical, 8u);
  EXPECT_EQ(f.sockets, 2u);
  EXPECT_EQ(f.cores, 4u);
  EXPECT_EQ(f.base_hz, 2100 * kMHz);
  // Not asked for: not read.
  EXPECT_EQ(s.processor_speed(), std::nullopt);
  s.refresh({.processor_speed = true});
  // cpufreq's figures, not /proc/cpuinfo's 800 MHz.
  EXPECT_EQ(s.processor_speed(), 2500 * kMHz);
  EXPECT_EQ(s.uptime_seconds(), 372u);
  s.refresh({});
  EXPECT_EQ(s.processor_speed(), std::nullopt);
}

TEST_F(Machine, NoCpufreqTakesTheSpeedFromCpuinfoAndHasNoBaseSpeed) {
  tree.write("proc/cpuinfo", cpuinfo(2, "AMD EPYC", "2596.120"));
  tree.write("sys/devices/system/cpu/online", "0-1\n");
  processor(0, 0, 0);
  processor(1, 0, 1);
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  s.refresh({.processor_speed = true});
  EXPECT_EQ(s.processor_speed(), 2596120000u);
  EXPECT_EQ(s.processor_facts().base_hz, std::nullopt);
  EXPECT_EQ(s.processor_facts().cores, 2u);
}

TEST_F(Machine, OfflineProcessorsAreNotCounted) {
  // cpu2 is offline: the kernel removes its topology, and its frequency is not read either.
  tree.write("proc/cpuinfo", cpuinfo(3, "", ""));
  tree.write("sys/devices/system/cpu/online", "0-1,3\n");
  processor(0, 0, 0, 1000000);
  processor(1, 0, 0, 3000000);
  processor(3, 0, 1, 2000000);
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  const ProcessorFacts& f = s.processor_facts();
  EXPECT_EQ(f.model, "");
  EXPECT_EQ(f.logical, 3u);
  EXPECT_EQ(f.sockets, 1u);
  EXPECT_EQ(f.cores, 2u);
  s.refresh({.processor_speed = true});
  EXPECT_EQ(s.processor_speed(), 2000 * kMHz);
}

TEST_F(Machine, WithoutSysNothingIsGuessed) {
  tree.write("proc/cpuinfo", cpuinfo(4, "Some CPU", ""));
  tree.remove("proc/uptime");
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  const ProcessorFacts& f = s.processor_facts();
  EXPECT_EQ(f.logical, 4u);  // /proc/cpuinfo lists the online processors
  EXPECT_EQ(f.sockets, std::nullopt);
  EXPECT_EQ(f.cores, std::nullopt);
  EXPECT_EQ(f.base_hz, std::nullopt);
  s.refresh({.processor_speed = true});
  EXPECT_EQ(s.processor_speed(), std::nullopt);  // no cpufreq and no "cpu MHz" lines
  EXPECT_EQ(s.uptime_seconds(), std::nullopt);
}

TEST_F(Machine, ProcessStateThreadsAndDiskSteps) {
  tree.write("proc/10/stat", stat_line(10, 'R', 4));
  tree.io(10, 1000, 500);
  tree.write("proc/20/stat", stat_line(20, 'Z', 1));
  tree.io(20, 0, 0);
  tree.write("proc/30/stat", stat_line(30, 'S', 1));  // no io file: a kernel without accounting
  tree.write("proc/40/stat", stat_line(40, 'T', 2));
  tree.write("proc/40/io/x", "");  // a folder: opens, but reading fails, as for another user's
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  auto t = table(s);
  EXPECT_EQ(t[10].state, ProcessState::running);
  EXPECT_EQ(t[10].threads, 4u);
  EXPECT_EQ(t[20].state, ProcessState::zombie);
  EXPECT_EQ(t[40].state, ProcessState::stopped);
  EXPECT_EQ(t[40].threads, 2u);
  // Not asked for: not read.
  EXPECT_EQ(t[10].disk_bytes, std::nullopt);

  s.refresh({.process_io = true, .processes_alone = true});
  // The first reading has nothing to compare with.
  EXPECT_EQ(table(s)[10].disk_bytes, std::nullopt);

  tree.io(10, 1000 + 64 * 1048576, 4596);
  s.refresh({.process_io = true, .processes_alone = true});
  t = table(s);
  EXPECT_EQ(t[10].disk_bytes, 64u * 1048576 + 4096);
  EXPECT_EQ(t[20].disk_bytes, 0u);
  EXPECT_EQ(t[30].disk_bytes, std::nullopt);
  EXPECT_EQ(t[40].disk_bytes, std::nullopt);

  // A pause in reading starts again from a new first reading, not one huge step.
  s.refresh({.processes_alone = true});
  tree.io(10, 9000000000, 0);
  s.refresh({.process_io = true, .processes_alone = true});
  EXPECT_EQ(table(s)[10].disk_bytes, std::nullopt);

  // A recycled pid is another process: its counters are not steps from the old one's.
  tree.write("proc/10/stat", stat_line(10, 'R', 1, 5000));
  tree.io(10, 9000000100, 0);
  s.refresh({.process_io = true, .processes_alone = true});
  EXPECT_EQ(table(s)[10].disk_bytes, std::nullopt);
}

TEST(LinuxParsers, StateLetters) {
  const std::pair<char, ProcessState> cases[] = {
      {'R', ProcessState::running},  {'S', ProcessState::sleeping}, {'D', ProcessState::disk_wait},
      {'I', ProcessState::idle},     {'T', ProcessState::stopped},  {'t', ProcessState::stopped},
      {'Z', ProcessState::zombie},   {'X', ProcessState::zombie},   {'W', ProcessState::sleeping},
      {'?', ProcessState::sleeping},
  };
  for (const auto& [letter, state] : cases)
    EXPECT_EQ(proc::state_from_letter(letter), state) << letter;
}

// What the details of one process are read from: its arguments, its memory split, its nice
// value (the one signed field of stat) and the machine's boot time.
TEST(LinuxParsers, DetailsOfOneProcess) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(proc::split_arguments(std::string_view("sh\0-c\0two words\0\0", 17)),
            (V{"sh", "-c", "two words", ""}));
  EXPECT_EQ(proc::split_arguments("rewritten title"), (V{"rewritten title"}));
  EXPECT_EQ(proc::split_arguments(""), V{});

  const auto split = proc::parse_smaps_rollup(
      "55d0-7ffd ---p 00000000 00:00 0 [rollup]\nRss:  900 kB\nShared_Clean:  300 kB\n"
      "Shared_Dirty:  20 kB\nPrivate_Clean:  80 kB\nPrivate_Dirty:  500 kB\n");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->private_bytes, 580u * 1024);
  EXPECT_EQ(split->shared_bytes, 320u * 1024);
  EXPECT_FALSE(proc::parse_smaps_rollup("Rss: 900 kB\n"));

  for (const auto& [field, nice] : {std::pair{"-20", -20}, {"0", 0}, {"19", 19}, {"-5", -5}}) {
    const std::string stat = std::string("9 (a) S 1 1 1 0 -1 4194560 10 0 0 0 1 1 0 0 20 ") +
                             field + " 1 0 100 1234567 10 18446744073709551615 4194304\n";
    const auto parsed = proc::parse_process_stat(stat);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->nice, nice) << field;
    EXPECT_EQ(parsed->threads, 1u) << field << ": fields after nice misread";
    EXPECT_EQ(parsed->start_time, 100u) << field;
  }

  EXPECT_EQ(proc::parse_boot_time("cpu  1 2 3 4\nintr 5 6\nbtime 1700000000\nprocesses 9\n"),
            1700000000u);
  EXPECT_FALSE(proc::parse_boot_time("cpu  1 2 3 4\n"));
}

TEST(LinuxParsers, IoFile) {
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {io_text(1, 2), 3},
      {io_text(UINT64_MAX, 5), UINT64_MAX},  // saturates instead of wrapping
      {"rchar: 5\nwchar: 5\n", std::nullopt},
      {"read_bytes: 7\n", std::nullopt},
      {"read_bytes: x\nwrite_bytes: 1\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(proc::parse_io(text), bytes) << text;
}

TEST(LinuxParsers, Meminfo) {
  const auto full = proc::parse_meminfo(
      "MemTotal:       16384 kB\nMemFree:  1000 kB\nMemAvailable:    8192 kB\n"
      "Cached:          2048 kB\nSwapCached:  7 kB\nSwapTotal:       4096 kB\n"
      "SwapFree:        1024 kB\nCommitted_AS:   20000 kB\n");
  EXPECT_EQ(full.total, 16384u * 1024);
  EXPECT_EQ(full.available, 8192u * 1024);
  EXPECT_EQ(full.detail.committed, 20000u * 1024);  // may exceed the memory installed
  EXPECT_EQ(full.detail.cached, 2048u * 1024);      // not SwapCached
  EXPECT_EQ(full.detail.swap_total, 4096u * 1024);
  EXPECT_EQ(full.detail.swap_used, 3072u * 1024);

  const auto old = proc::parse_meminfo("MemTotal: 2000 kB\nMemFree: 300 kB\n");
  EXPECT_EQ(old.available, 300u * 1024);
  EXPECT_EQ(old.detail.committed, std::nullopt);
  EXPECT_EQ(old.detail.swap_used, std::nullopt);

  // A machine without swap has 0 of 0, which is a figure.
  const auto no_swap = proc::parse_meminfo("SwapTotal: 0 kB\nSwapFree: 0 kB\n");
  EXPECT_EQ(no_swap.detail.swap_used, 0u);
}

TEST(LinuxParsers, CpuLists) {
  const std::pair<std::string, std::vector<std::uint32_t>> cases[] = {
      {"0-3\n", {0, 1, 2, 3}},
      {"0,2,4-5", {0, 2, 4, 5}},
      {"7", {7}},
      {"5-3", {}},
      {"0-x", {}},
      {"", {}},
      {"0-99999999", {}},  // beyond any kernel's processor count
  };
  for (const auto& [text, cpus] : cases) EXPECT_EQ(proc::parse_cpu_list(text), cpus) << text;
}

TEST(LinuxParsers, LoadavgThreads) {
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"0.52 0.58 0.59 1/269 10002\n", 269},
      {"0.00 0.00 0.00 0/1 1", 1},
      {"12.00\t3.50 1.25  17/4000000 4194303\n", 4000000},
      {"0.5 0.5 0.5 1/99999999999999999999999 7\n", UINT64_MAX},  // saturates
      {"0.52 0.58 0.59 1/ 10002\n", std::nullopt},
      {"0.52 0.58 0.59 /269 10002\n", std::nullopt},
      {"0.52 0.58 0.59 269 10002\n", std::nullopt},
      {"0.52 0.58 1/269 10002\n", std::nullopt},  // a field short: 10002 is no count
      {"0.52 0.58 0.59 1/-3 10002\n", std::nullopt},
      {"0.52 0.58 0.59 1/26x9 10002\n", std::nullopt},
      {"0.52 0.58 0.59", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, threads] : cases)
    EXPECT_EQ(proc::parse_loadavg_threads(text), threads) << text;
}

TEST(LinuxParsers, ModelNamesAndCpuinfoSpeed) {
  EXPECT_EQ(proc::model_name(cpuinfo(1, "AMD Ryzen 7 5800X 8-Core Processor")),
            "AMD Ryzen 7 5800X 8-Core Processor");
  EXPECT_EQ(proc::model_name("processor : 0\ncpu : POWER9 (raw), altivec supported\n"),
            "POWER9 (raw), altivec supported");
  EXPECT_EQ(proc::model_name("processor : 0\nBogoMIPS : 50.00\n"), "");
  // The mean of every processor's line, rounded to the hertz.
  EXPECT_EQ(proc::cpuinfo_speed("cpu MHz : 1000.000\ncpu MHz : 2000.001\n"), 1500000500u);
  EXPECT_EQ(proc::cpuinfo_speed("cpu MHz : x\n"), std::nullopt);
  EXPECT_EQ(proc::cpuinfo_speed(cpuinfo(2, "m")), std::nullopt);
}

}  // namespace
}  // namespace halvix::sysinfo
