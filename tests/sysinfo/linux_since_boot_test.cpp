// The kernel's own counters, as the endpoint asks the facility for them: their parsers on tables
// of texts, and the facility over fixture trees (which devices, mounts and processes it takes,
// and when a reading fails).
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "fixture_tree.hpp"
#include "kernel_fixtures.hpp"
#include "sysinfo/linux/linux_system.hpp"
#include "sysinfo/linux/proc_text.hpp"

namespace halvix::sysinfo {
namespace {

using halvix::testing::FixtureTree;

// The cpu lines mix a full one, a short one and two whose names are not "cpu" and a plain number.
// The intr, ctxt and processes lines stand between the wanted figures, so the parser has to go by
// each line's first word and not by its position.
TEST(KernelText, StatFigures) {
  proc::StatFigures f;
  proc::parse_stat(
      "cpu  9 9 9 9 9 9 9 9 9 9\n"
      "cpu0 1 2 3 4 5 6 7 8 90 91\n"
      "cpu12 10 20 30 40\n"  // an old kernel's shorter line: the rest is 0
      "cpux 1 1 1\n"
      "cpu3a 1 1\n"
      "intr 5 6\nctxt 77\nbtime 1700000000\nprocesses 400\nprocs_running 3\nprocs_blocked 1\n",
      f);
  // cpux and cpu3a are dropped, which leaves two. The number is read from the name and is not the
  // place in the list: the second entry is processor 12.
  ASSERT_EQ(f.processors.size(), 2u);
  EXPECT_EQ(f.processors[0].number, 0u);
  // The line has ten figures and the first eight are kept. The 90 and 91 after them are guest
  // time, which the kernel already counts in user and nice, so adding them would count it twice.
  EXPECT_EQ(f.processors[0].ticks, (std::array<std::uint64_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(f.processors[1].number, 12u);
  EXPECT_EQ(f.processors[1].ticks, (std::array<std::uint64_t, 8>{10, 20, 30, 40, 0, 0, 0, 0}));
  EXPECT_EQ(f.boot_time, 1700000000u);
  EXPECT_EQ(f.running, 3u);
  EXPECT_EQ(f.blocked, 1u);
  EXPECT_EQ(f.all, (std::array<std::uint64_t, 8>{9, 9, 9, 9, 9, 9, 9, 9}));
  // The same object is filled a second time. An empty text must clear what the first one left, or
  // a failed reading would pass old figures off as new.
  proc::parse_stat("", f);
  EXPECT_TRUE(f.processors.empty());
  // Missing figures are empty, not 0: a reader can tell "no process is blocked" from "the text did
  // not say".
  EXPECT_FALSE(f.all || f.boot_time || f.running || f.blocked);
}

TEST(KernelText, LoadAveragesAndPressure) {
  // An empty "one" marks a text that must be refused as a whole. "-1" and "nan" are among them
  // although they read as numbers; "12.00 0.00 0.00" is taken although the thread count is
  // missing.
  const struct {
    const char* text;
    std::optional<double> one, fifteen;
  } loads[] = {
      {"0.52 0.58 1.59 1/269 10002\n", 0.52, 1.59}, {"12.00 0.00 0.00", 12.0, 0.0},
      {"0.52 0.58", std::nullopt, std::nullopt},    {"-1 0 0 1/2 3", std::nullopt, std::nullopt},
      {"nan 0 0", std::nullopt, std::nullopt},      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : loads) {
    const auto load = proc::parse_load_averages(c.text);
    EXPECT_EQ(load.has_value(), c.one.has_value()) << c.text;
    // An EXPECT goes on after it fails, so both sides are checked before they are dereferenced.
    if (load && c.one) {
      EXPECT_EQ(load->one, *c.one) << c.text;
      EXPECT_EQ(load->fifteen, *c.fifteen) << c.text;
    }
  }
  const auto both = proc::parse_pressure(
      "some avg10=0.00 avg60=0.10 avg300=0.00 total=340844572\n"
      "full avg10=0.00 avg60=0.00 avg300=0.00 total=28834506\n");
  EXPECT_EQ(both.some_us, 340844572u);
  EXPECT_EQ(both.full_us, 28834506u);
  const auto some = proc::parse_pressure("some avg10=1.00 avg60=0.10 avg300=0.00 total=5\n");
  EXPECT_EQ(some.some_us, 5u);
  // A text without a "full" line leaves that total empty, which differs from a total of 0.
  EXPECT_FALSE(some.full_us);
}

TEST(KernelText, Mountinfo) {
  std::vector<proc::MountLine> mounts;
  // Between the mount options and the lone "-" stand a varying number of optional fields: one on
  // the first line, none on the second, two on the third. The type and the source can therefore be
  // found only by counting from the "-", and a line without it is dropped.
  proc::parse_mountinfo(
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "23 22 0:21 / /proc rw - proc proc rw\n"
      "24 22 8:2 / /mnt/my\\040disk rw master:2 propagate_from:1 - xfs /dev/sd\\134b rw\n"
      "25 22 0:40 / /home/u/remote rw - fuse.sshfs u@host: rw\n"
      "garbage\n"
      "26 22 8:3 / /no/separator rw ext4 /dev/sdc rw\n",
      mounts);
  ASSERT_EQ(mounts.size(), 4u);
  EXPECT_EQ(mounts[0].device_number, "8:1");
  EXPECT_EQ(mounts[0].mountpoint, "/");
  EXPECT_EQ(mounts[0].fstype, "ext4");
  EXPECT_EQ(mounts[0].source, "/dev/sda1");
  // The kernel writes special characters as a backslash and three octal digits: \040 is 32, a
  // space, and \134 is 92, the backslash itself.
  EXPECT_EQ(mounts[2].mountpoint, "/mnt/my disk");
  EXPECT_EQ(mounts[2].source, "/dev/sd\\b");
  EXPECT_EQ(mounts[3].fstype, "fuse.sshfs");
  // The flag is true for a type marked nodev. The line for ext4 has nothing before its tab, and
  // the name must still be found after it.
  EXPECT_EQ(proc::filesystem_types("nodev\tsysfs\nnodev\tproc\n\text4\nnodev\ttmpfs\n"),
            (std::vector<proc::FilesystemType>{
                {"sysfs", true}, {"proc", true}, {"ext4", false}, {"tmpfs", true}}));
}

TEST(KernelText, DeviceRowsKeepEveryField) {
  std::vector<proc::DeviceRow> rows;
  proc::parse_net_dev(
      "Inter-|   Receive\n face |bytes\n"
      "  eth0: 100 2 3 4 0 0 0 0 200 5 6 7 0 0 0 0\n",
      rows);
  ASSERT_EQ(rows.size(), 1u);
  namespace n = proc::net_field;
  // Eight receive columns come before eight transmit ones, so the 200 is the ninth figure and the
  // 7 the twelfth.
  EXPECT_EQ(rows[0].fields[n::kRxPackets], 2u);
  EXPECT_EQ(rows[0].fields[n::kRxDrops], 4u);
  EXPECT_EQ(rows[0].fields[n::kTxBytes], 200u);
  EXPECT_EQ(rows[0].fields[n::kTxDrops], 7u);
  // The vector still holds eth0 here. One row afterwards shows that a parse replaces the rows and
  // does not add to them.
  proc::parse_diskstats("   8       0 sda 11 0 22 0 33 0 44 0 0 555 0\n", rows);
  ASSERT_EQ(rows.size(), 1u);
  namespace d = proc::disk_field;
  EXPECT_EQ(rows[0].fields[d::kReads], 11u);
  EXPECT_EQ(rows[0].fields[d::kSectorsRead], 22u);
  EXPECT_EQ(rows[0].fields[d::kWrites], 33u);
  EXPECT_EQ(rows[0].fields[d::kSectorsWritten], 44u);
  EXPECT_EQ(rows[0].fields[d::kBusyMs], 555u);
}

// A small machine written out as files. Each test gets a tree of its own and may change it before
// it makes a reader or between two readings.
struct KernelMachine : ::testing::Test {
  FixtureTree tree;
  void SetUp() override {
    tree.write("proc/stat",
               "cpu  2 0 2 20 0 0 0 0\ncpu0 1 0 1 10 0 0 0 0\ncpu1 1 0 1 10 0 0 0 0\n"
               "btime 1700000000\nprocs_running 2\nprocs_blocked 0\n");
    tree.write("proc/meminfo",
               "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 500 kB\nBuffers: 7 kB\n"
               "Cached: 200 kB\nSwapTotal: 64 kB\nSwapFree: 60 kB\nCommitted_AS: 300 kB\n");
    tree.write("proc/loadavg", "0.50 0.25 0.10 3/120 999\n");
    tree.write("proc/net/dev",
               "h1\nh2\n    lo: 900 9 0 0 0 0 0 0 900 9 0 0 0 0 0 0\n"
               "  eth0: 100 2 3 4 0 0 0 0 200 5 6 7 0 0 0 0\n"
               "docker0: 100 2 3 4 0 0 0 0 200 5 6 7 0 0 0 0\n");
    tree.write("sys/class/net/lo/type", "772\n");
    tree.write("sys/class/net/eth0/type", "1\n");
    tree.link("sys/class/net/eth0/device", "../../../devices/pci0000:00/0000:00:03.0");
    tree.write("sys/class/net/docker0/type", "1\n");  // a bridge: no device behind it
    tree.write("proc/diskstats",
               "   8 0 sda 11 0 22 0 33 0 44 0 0 555 0\n   8 1 sda1 1 0 2 0 3 0 4 0 0 5 0\n"
               " 253 0 dm-0 1 0 2 0 3 0 4 0 0 5 0\n   7 0 loop0 1 0 2 0 3 0 4 0 0 5 0\n");
    // The links tell the disks apart: sda leads to a PCI device, dm-0 and loop0 lead below
    // devices/virtual, and the partition sda1 has no entry here.
    tree.link("sys/block/sda", "../devices/pci0000:00/0000:00:01.0/block/sda");
    tree.link("sys/block/dm-0", "../devices/virtual/block/dm-0");
    tree.link("sys/block/loop0", "../devices/virtual/block/loop0");
    tree.write("proc/filesystems", "nodev\tsysfs\nnodev\ttmpfs\n\text4\n");
    // The root twice (a bind mount), a pseudo filesystem, and one whose folder is missing.
    tree.write("proc/self/mountinfo",
               "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
               "23 22 0:5 / /tmp rw - tmpfs tmpfs rw\n"
               "24 22 8:1 /etc /etc rw - ext4 /dev/sda1 rw\n"
               "25 22 8:9 / /nonexistent/halvix rw - ext4 /dev/sdz1 rw\n");
    tree.write("proc/sys/kernel/hostname", "fixture-host\n");
    tree.write("proc/sys/kernel/osrelease", "6.1.0-test\n");
    write_network_stack(tree);
    // After the name come two tick counts that a reading adds up, then the start time and the
    // resident pages: worker has 5 + 5 = 10 ticks and started at 200.
    tree.process(1, "init", 30, 20);
    tree.process(7, "worker", 5, 5, 200, 3);
  }
  std::unique_ptr<LinuxSystem> reader() {
    return std::make_unique<LinuxSystem>(tree.proc(), tree.sys(), CounterMemory{},
                                         LinuxSystem::default_held_files(),
                                         DeviceSources{.addresses = nullptr, .nvidia_library = ""});
  }
};

// One refresh as the endpoint asks for it: the counters since boot, every process when listed.
const SinceBoot& read(LinuxSystem& s, bool processes) {
  // Asking for no processes drops the listing but not their number, which comes with the counters
  // since boot.
  s.refresh({.processes = processes ? ProcessDemand::list : ProcessDemand::none,
             .since_boot = true,
             .gpus = false,
             .filesystems = true});
  // This refers into the reader: it must not outlive it, and another refresh may change what it
  // shows.
  return s.readings().since_boot;
}

const Process* find_pid(const LinuxSystem& s, std::uint32_t pid) {
  const auto& list = s.processes();
  const auto it =
      std::find_if(list.begin(), list.end(), [&](const Process& p) { return p.pid == pid; });
  // Null when the pid is not listed. The pointer goes into the reader's own list, so look the
  // process up again after a refresh.
  return it == list.end() ? nullptr : &*it;
}

TEST_F(KernelMachine, ReadsTheKernelsCountersAsTheyAre) {
  const auto r = reader();
  const SinceBoot& k = read(*r, true);
  ASSERT_TRUE(k.complete);
  EXPECT_EQ(k.hostname, "fixture-host");
  EXPECT_EQ(k.kernel, "6.1.0-test");
  EXPECT_EQ(k.processors.size(), 2u);
  EXPECT_EQ(r->total_memory(), 1000u * 1024);
  EXPECT_EQ(k.buffers, 7u * 1024);
  EXPECT_EQ(k.swap_free, 60u * 1024);
  // The 120 comes from "3/120" in loadavg, the kernel's count for the whole machine; it is not
  // added up from the two processes.
  EXPECT_EQ(k.threads, 120u);
  ASSERT_TRUE(k.load);
  EXPECT_EQ(k.load->five, 0.25);
  // Each byte once: loopback and the bridge that passes eth0's bytes on are left out;
  // partitions, device-mapper and loop devices too.
  ASSERT_EQ(k.network.size(), 1u);
  EXPECT_EQ(k.network[0].device, "eth0");
  EXPECT_EQ(k.network[0].transmit_errors, 6u);
  ASSERT_EQ(k.disks.size(), 1u);
  EXPECT_EQ(k.disks[0].device, "sda");
  // Diskstats counts sectors of 512 bytes whatever the disk's own sector size: 22 of them are
  // 11264 bytes.
  EXPECT_EQ(k.disks[0].read_bytes, 22u * 512);
  EXPECT_EQ(k.disks[0].busy_ms, 555u);
  // The root once; tmpfs needs no device; the missing folder cannot be measured.
  const auto& filesystems = r->readings().filesystems;
  ASSERT_EQ(filesystems.size(), 1u);
  EXPECT_EQ(filesystems[0].mountpoint, "/");
  // The mountpoint is measured on the machine that runs the test, not in the fixture tree, so no
  // exact size can be expected.
  EXPECT_GT(filesystems[0].size_bytes, 0u);
  EXPECT_TRUE(k.pressure.empty());  // a kernel without pressure files
  EXPECT_EQ(k.processes, 2u);
  ASSERT_EQ(r->processes().size(), 2u);
  const Process* worker = find_pid(*r, 7);
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(worker->name, "worker");
  EXPECT_EQ(worker->cpu_ticks, 10u);
  EXPECT_EQ(worker->start_time, 200u);
  // The absent pressure files do not show up as failed sources, although a missing loadavg or
  // diskstats does.
  EXPECT_TRUE(
      std::all_of(k.sources.begin(), k.sources.end(), [](const SourceRead& s) { return s.ok; }));
  // Without the list, only the count.
  EXPECT_EQ(read(*r, false).processes, 2u);
}

TEST_F(KernelMachine, AProcessThatEndsAndAPidGivenAgain) {
  const auto r = reader();
  ASSERT_TRUE(read(*r, true).complete);
  // Its stat file is held open from here on; the process ends and, before the next reading,
  // its pid comes back with another program.
  tree.end_process(7);
  tree.process(7, "other", 1, 1, 900);
  // A process that ended between two readings does not make the reading incomplete.
  ASSERT_TRUE(read(*r, true).complete);
  ASSERT_EQ(r->processes().size(), 2u);
  const Process* again = find_pid(*r, 7);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->name, "other");
  EXPECT_EQ(again->start_time, 900u);
  // 1 + 1 ticks of the new program; the 10 of the old one must not be carried over.
  EXPECT_EQ(again->cpu_ticks, 2u);
  // And one that ends for good leaves the listing.
  tree.end_process(7);
  ASSERT_TRUE(read(*r, true).complete);
  EXPECT_EQ(r->processes().size(), 1u);
}

TEST_F(KernelMachine, PressureWhereTheKernelHasIt) {
  tree.write("proc/pressure/cpu", "some avg10=0.00 avg60=0.00 avg300=0.00 total=1500000\n");
  tree.write("proc/pressure/io",
             "some avg10=0.00 avg60=0.00 avg300=0.00 total=1\n"
             "full avg10=0.00 avg60=0.00 avg300=0.00 total=2\n");
  const auto r = reader();
  const SinceBoot& k = read(*r, false);
  ASSERT_TRUE(k.complete);
  // There is no memory file in this tree, so that resource is left out rather than listed empty,
  // and io directly follows cpu.
  ASSERT_EQ(k.pressure.size(), 2u);
  EXPECT_EQ(k.pressure[0].resource, "cpu");
  EXPECT_EQ(k.pressure[0].totals.some_us, 1500000u);
  EXPECT_EQ(k.pressure[1].resource, "io");
  EXPECT_EQ(k.pressure[1].totals.full_us, 2u);
}

TEST_F(KernelMachine, CurrentFrequencyOnlyFromCpufreq) {
  tree.write("proc/cpuinfo", "processor\t: 0\ncpu MHz\t\t: 2400.000\n\n");
  const auto without = reader();
  // /proc/cpuinfo alone costs too much for a fixed figure
  EXPECT_FALSE(read(*without, false).processor_speed);
  tree.write("sys/devices/system/cpu/online", "0\n");
  tree.write("sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "1800000\n");
  // A second reader is made once the files exist; whether a running one would notice them is not
  // tested here.
  const auto with = reader();
  // Cpufreq gives kHz and the figure is in Hz: 1800000 * 1000.
  EXPECT_EQ(read(*with, false).processor_speed, 1800000000u);
}

TEST_F(KernelMachine, FailsOnlyWithoutTheFilesEveryReadingNeeds) {
  // "ok" is about the reading as a whole. The missing file itself must be reported as failed in
  // every case.
  const struct {
    const char* missing;
    bool ok;
  } cases[] = {
      {"proc/stat", false},     {"proc/meminfo", false}, {"proc/net/dev", true},
      {"proc/diskstats", true}, {"proc/loadavg", true},  {"proc/self/mountinfo", true},
  };
  for (const auto& c : cases) {
    // Writes back the file that the case before removed, so that one file is missing at a time.
    SetUp();
    tree.remove(c.missing);
    const auto r = reader();
    const SinceBoot& k = read(*r, false);
    EXPECT_EQ(k.complete, c.ok) << c.missing;
    // Sources are named by their usual absolute path, such as /proc/stat, and not by where the
    // fixture tree lies.
    const std::string file = std::string("/") + c.missing;
    const auto source = std::find_if(k.sources.begin(), k.sources.end(),
                                     [&](const SourceRead& s) { return s.file == file; });
    // An ASSERT, because the next line dereferences the iterator; a failure ends the test and the
    // remaining cases are not run.
    ASSERT_NE(source, k.sources.end()) << c.missing;
    EXPECT_FALSE(source->ok) << c.missing;
  }
}

}  // namespace
}  // namespace halvix::sysinfo
