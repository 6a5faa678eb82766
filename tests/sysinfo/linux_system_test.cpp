#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "counter_cases.hpp"
#include "fixture_tree.hpp"
#include "sysinfo/linux/accounts.hpp"
#include "sysinfo/linux/linux_system.hpp"
#include "sysinfo/linux/proc_file.hpp"

namespace halvix::sysinfo {
namespace {

using halvix::testing::FixtureTree;

// The partial refreshes these tests take: all but the processes, and the processes alone.
constexpr Request kNoProcesses{.processes = ProcessDemand::none};
constexpr Request kProcessesAlone{.processes_alone = true};

const std::uint64_t kPage = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
constexpr std::uint64_t kKernelThread = 0x00208040;

// /proc/stat for four processors; each gets (busy, idle) ticks split over the fields that
// count as busy and as idle, and the aggregate line is their sum.
std::string proc_stat(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& cpus,
                      std::uint64_t guest = 0) {
  std::uint64_t busy = 0, idle = 0;
  std::string lines;
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    const auto [b, d] = cpus[i];
    busy += b;
    idle += d;
    // user nice system idle iowait irq softirq steal guest guest_nice
    lines += "cpu" + std::to_string(i) + " " + std::to_string(b - b / 2) + " 0 " +
             std::to_string(b / 2) + " " + std::to_string(d - d / 4) + " " + std::to_string(d / 4) +
             " 0 0 0 " + std::to_string(guest) + " 0\n";
  }
  return "cpu  " + std::to_string(busy - busy / 2) + " 0 " + std::to_string(busy / 2) + " " +
         std::to_string(idle - idle / 4) + " " + std::to_string(idle / 4) + " 0 0 0 0 0\n" + lines +
         "intr 12345 0 0 0\nctxt 999\nbtime 1700000000\nprocesses 500\n";
}

// A machine of four idle processors with no process, network interface or disk.
void write_machine(const FixtureTree& tree) {
  tree.write("proc/stat", proc_stat({{0, 0}, {0, 0}, {0, 0}, {0, 0}}));
  tree.write("proc/meminfo",
             "MemTotal:       16384000 kB\nMemFree:         1000000 kB\n"
             "MemAvailable:    8192000 kB\nBuffers:          100 kB\n");
  tree.write("proc/net/dev", "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n");
  tree.write("proc/diskstats", "");
}

struct Basic : ::testing::Test {
  FixtureTree tree;
  void SetUp() override { write_machine(tree); }
  std::map<std::uint32_t, Process> table(const LinuxSystem& s) {
    std::map<std::uint32_t, Process> out;
    for (const Process& p : s.processes()) out[p.pid] = p;
    return out;
  }
};

TEST_F(Basic, MemoryFromMeminfo) {
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  EXPECT_EQ(s.total_memory(), 16384000ull * 1024);
  EXPECT_EQ(s.available_memory(), 8192000ull * 1024);
  // Without MemAvailable (old kernels) the free figure stands in.
  tree.write("proc/meminfo", "MemTotal:       2000 kB\nMemFree:         300 kB\n");
  s.refresh(kNoProcesses);
  EXPECT_EQ(s.total_memory(), 2000u * 1024);
  EXPECT_EQ(s.available_memory(), 300u * 1024);
}

TEST_F(Basic, ProcessorUsageOverTheLastInterval) {
  tree.write("proc/stat", proc_stat({{100, 900}, {50, 50}, {0, 0}, {10, 10}}));
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  // Second reading: cpu0 half busy, cpu1 idle (iowait counted as idle), cpu2 fully busy, cpu3
  // unchanged; guest time sits inside user time and must not be counted twice.
  tree.write("proc/stat", proc_stat({{150, 950}, {50, 150}, {40, 0}, {10, 10}}, 500));
  s.refresh(kNoProcesses);
  EXPECT_EQ(s.processor_usages(), (std::vector<float>{50.0f, 0.0f, 100.0f, 0.0f}));
}

TEST_F(Basic, ProcessorCountersThatStepBackCountAsNoTime) {
  tree.write("proc/stat", proc_stat({{100, 100}}));
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  tree.write("proc/stat", proc_stat({{150, 90}}));  // iowait went backwards
  s.refresh(kNoProcesses);
  EXPECT_EQ(s.processor_usages(), (std::vector<float>{100.0f}));
}

TEST_F(Basic, ProcessesAppearAndDisappearWithTheirShares) {
  tree.write("proc/stat", proc_stat({{0, 1000}, {0, 1000}, {0, 1000}, {0, 1000}}));
  tree.process(1, "init", 10, 10, 1, 50);
  tree.process(200, "worker", 100, 0, 500, 7);
  tree.process(300, "leaving", 5, 5, 600);
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  auto t = table(s);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[200].cpu, 0.0f);  // one reading only: no share yet
  EXPECT_EQ(t[1].memory, 50 * kPage);
  EXPECT_EQ(t[200].start_time, 500u);

  // 400 ticks pass over all four processors together (100 each).
  tree.write("proc/stat", proc_stat({{100, 1000}, {0, 1100}, {50, 1050}, {0, 1100}}));
  tree.process(1, "init", 10, 30, 1, 60);        // 20 ticks: 20 % of one processor
  tree.process(200, "worker", 250, 50, 500, 7);  // 200 ticks: two processors busy
  tree.remove("proc/300");
  tree.process(400, "arrived", 1000, 1000, 9000);
  s.refresh(kProcessesAlone);
  t = table(s);
  EXPECT_EQ(t.count(300), 0u);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_FLOAT_EQ(t[1].cpu, 20.0f);
  EXPECT_FLOAT_EQ(t[200].cpu, 200.0f);
  EXPECT_EQ(t[400].cpu, 0.0f);  // first seen now: its times since its start are no interval
  EXPECT_EQ(t[400].name, "arrived");
  EXPECT_EQ(t[1].memory, 60 * kPage);

  // No time passed on the processors: every share is 0, not a division by zero.
  tree.process(1, "init", 50, 50, 1, 60);
  s.refresh(kProcessesAlone);
  EXPECT_EQ(table(s)[1].cpu, 0.0f);
}

// A stat line of one thread: its state letter, the group's thread count and resident pages.
std::string thread_stat(std::uint32_t id, char state, std::uint64_t threads, std::uint64_t rss) {
  return std::to_string(id) + " (server) " + state +
         " 1 1 1 0 -1 4194560 10 0 0 0 300 20 0 0 20 0 " + std::to_string(threads) +
         " 0 700 1234567 " + std::to_string(rss) +
         " 18446744073709551615 0 0 0 0 0 0 0 0 0 0 0 0 17 3\n";
}

// The first thread's stat describes that thread: once it has exited while others run, the group
// is judged by them (the kernel shows the first thread as a zombie with no memory).
TEST_F(Basic, AGroupWhoseFirstThreadHasExitedIsJudgedByItsLiveThreads) {
  const struct {
    const char* what;
    std::vector<std::pair<std::uint32_t, char>> threads;  // the group's task/ entries
    ProcessState state;
    std::uint64_t memory;
  } cases[] = {
      {"one thread runs", {{70, 'Z'}, {71, 'S'}, {72, 'R'}}, ProcessState::running, 51200 * kPage},
      {"one waits on a disk",
       {{70, 'Z'}, {71, 'S'}, {72, 'D'}},
       ProcessState::disk_wait,
       51200 * kPage},
      {"all sleep", {{70, 'Z'}, {71, 'S'}}, ProcessState::sleeping, 51200 * kPage},
      {"stopped", {{70, 'Z'}, {71, 't'}}, ProcessState::stopped, 51200 * kPage},
      {"no thread lives: a zombie indeed", {{70, 'Z'}}, ProcessState::zombie, 0},
      {"its threads' folder is gone", {}, ProcessState::zombie, 0},
  };
  for (const auto& c : cases) {
    tree.remove("proc/70");
    tree.write("proc/70/stat", thread_stat(70, 'Z', c.threads.size(), 0));
    for (const auto& [tid, letter] : c.threads) {
      tree.write("proc/70/task/" + std::to_string(tid) + "/stat",
                 thread_stat(tid, letter, c.threads.size(), letter == 'Z' ? 0 : 51200));
    }
    FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
    const auto t = table(s);
    ASSERT_EQ(t.count(70), 1u) << c.what;
    EXPECT_EQ(t.at(70).state, c.state) << c.what;
    EXPECT_EQ(t.at(70).memory, c.memory) << c.what;
  }
}

// A reading of the processes alone (the sampler's fresh reading after cycles that read no
// process) reads the clock afresh: the reading of a refresh that read no process is older than
// the process times, and shares measured against it would come out too small.
TEST_F(Basic, AProcessesRefreshOfItsOwnReadsTheClockAfresh) {
  tree.process(5, "busy", 0, 0, 10);
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  // A cycle that reads no process.
  tree.write("proc/stat", proc_stat({{0, 100}, {0, 100}, {0, 100}, {0, 100}}));
  s.refresh(kNoProcesses);
  // The fresh reading, 400 ticks later, and 100 of the process's own.
  tree.write("proc/stat", proc_stat({{100, 100}, {100, 100}, {100, 100}, {100, 100}}));
  tree.process(5, "busy", 100, 0, 10);
  s.refresh(kProcessesAlone);
  // The cycle: 400 ticks more, 200 of them the process's.
  tree.write("proc/stat", proc_stat({{200, 100}, {200, 100}, {200, 100}, {200, 100}}));
  tree.process(5, "busy", 300, 0, 10);
  s.refresh({});
  EXPECT_FLOAT_EQ(table(s).at(5).cpu, 200.0f);
  EXPECT_EQ(s.processor_usages(), (std::vector<float>{100, 100, 100, 100}));
}

// A pid given to a new process: seen as the old one's file written anew, or as the old process
// ended (its file, held open since the last refresh, then reads nothing) and a new folder listed.
TEST_F(Basic, RecycledPidIsANewProcess) {
  for (const bool ended_first : {false, true}) {
    SCOPED_TRACE(ended_first ? "the old process ended first" : "its file written anew");
    FixtureTree t;
    write_machine(t);
    t.process(77, "old", 10, 10, 100);
    FirstRefreshed<LinuxSystem> s(t.proc(), t.sys());
    t.write("proc/stat", proc_stat({{100, 0}, {100, 0}, {100, 0}, {100, 0}}));
    if (ended_first) t.end_process(77);
    t.process(77, "new", 5000, 0, 90000);  // same pid, later start: another process
    s.refresh(kProcessesAlone);
    const auto found = table(s);
    ASSERT_EQ(found.count(77), 1u);
    EXPECT_EQ(found.at(77).name, "new");
    EXPECT_EQ(found.at(77).cpu, 0.0f);
    EXPECT_EQ(found.at(77).start_time, 90000u);  // the entry names the new process, not the old
  }
}

// The files this test process has open.
std::size_t open_files() {
  const auto listing = std::filesystem::directory_iterator("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(begin(listing), end(listing)));
}

// The machine's files are held between refreshes: each read gives the file's text as it is now,
// one that could not be read is looked for again, and they all go with the reader.
TEST(SourceFiles, HeldFilesReadTheirTextAsItIsNowAndGoWithTheReader) {
  FixtureTree tree;
  tree.write("proc/meminfo", "MemTotal: 1 kB\n");
  const std::size_t before = open_files();
  {
    const int proc_fd = proc::open_folder(tree.proc());
    proc::SourceFiles files(proc_fd);
    EXPECT_EQ(files.read("/proc/meminfo").value_or(""), "MemTotal: 1 kB\n");
    EXPECT_FALSE(files.read("/proc/loadavg"));
    tree.write("proc/meminfo", "MemTotal: 22 kB\nMemFree: 3 kB\n");  // longer than before
    tree.write("proc/loadavg", "0.1 0.2 0.3 1/9 9\n");
    EXPECT_EQ(files.read("/proc/meminfo").value_or(""), "MemTotal: 22 kB\nMemFree: 3 kB\n");
    EXPECT_EQ(files.read("/proc/loadavg").value_or(""), "0.1 0.2 0.3 1/9 9\n");
    tree.write("proc/meminfo", "MemTotal: 4 kB\n");  // shorter: nothing of the old text stays
    EXPECT_EQ(files.read("/proc/meminfo").value_or(""), "MemTotal: 4 kB\n");
    EXPECT_EQ(open_files(), before + 3);  // the folder and the two files
    ::close(proc_fd);
  }
  EXPECT_EQ(open_files(), before);
}

// The processes' files are kept open between refreshes, as many as the budget allows and no
// more, and are let go with the processes, or the I/O counters, that no longer need them. What
// is read is the same whether a file is held or opened afresh.
TEST_F(Basic, HeldFilesStayWithinTheirBudgetAndGoWhenNotNeeded) {
  for (const std::size_t budget : {0u, 2u, 5u, 100u}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    FixtureTree t;
    write_machine(t);
    for (std::uint32_t pid : {1u, 2u, 3u}) {
      t.process(pid, "p" + std::to_string(pid), 0, 0);
      t.io(pid, 0, 0);
    }
    const std::size_t before = open_files();
    std::size_t own = 0;  // the folders that any reader keeps open
    {
      FirstRefreshed<LinuxSystem> bare(t.proc(), t.sys(), CounterMemory{}, 0);
      own = open_files() - before;
    }
    const auto held = [&] { return open_files() - before - own; };
    {
      FirstRefreshed<LinuxSystem> s(t.proc(), t.sys(), CounterMemory{}, budget);
      Request asked{.process_io = true};
      for (std::uint64_t step = 1; step <= 3; ++step) {
        t.write("proc/stat",
                proc_stat({{step * 100, 0}, {step * 100, 0}, {step * 100, 0}, {step * 100, 0}}));
        for (std::uint32_t pid : {1u, 2u, 3u}) {
          t.process(pid, "p" + std::to_string(pid), step * 10 * pid, 0);
          t.io(pid, step * 4096 * pid, 0);
        }
        s.refresh(asked);
        auto found = table(s);
        ASSERT_EQ(found.size(), 3u);
        for (std::uint32_t pid : {1u, 2u, 3u}) {
          EXPECT_FLOAT_EQ(found[pid].cpu, 10.0f * static_cast<float>(pid)) << pid;
          if (step > 1) {
            EXPECT_EQ(found[pid].disk_bytes, 4096u * pid) << pid;
          }
        }
        EXPECT_EQ(held(), std::min<std::size_t>(budget, 6));
      }
      // An ended process's files go at the end of the refresh that misses it; the next one
      // holds others in their place.
      const auto two_refreshes = [&s, &asked] {
        Request alone = asked;
        alone.processes_alone = true;
        s.refresh(alone);
        s.refresh(alone);
      };
      t.end_process(2);
      t.process(4, "p4", 0, 0);
      t.io(4, 0, 0);
      two_refreshes();
      EXPECT_EQ(s.processes().size(), 3u);
      EXPECT_EQ(held(), std::min<std::size_t>(budget, 6));
      t.end_process(3);
      t.end_process(4);
      two_refreshes();
      EXPECT_EQ(held(), std::min<std::size_t>(budget, 2));
      // The I/O counters no longer asked for: their files go, the stat file stays.
      asked = {};
      two_refreshes();
      EXPECT_EQ(held(), std::min<std::size_t>(budget, 1));
    }
    EXPECT_EQ(open_files(), before);
  }
}

TEST_F(Basic, VanishedAndForeignEntriesAreSkipped) {
  tree.process(10, "alive", 0, 0);
  tree.write("proc/11/status", "");          // listed, but ended before its stat was read
  tree.write("proc/12/stat", "");            // read as empty
  tree.write("proc/13/stat", "13 garbage");  // no parentheses
  tree.write("proc/self/stat", "x");
  tree.write("proc/123abc/stat", "x");
  tree.write("proc/99999999999/stat", "x");  // beyond a 32-bit pid
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  ASSERT_EQ(s.processes().size(), 1u);
  EXPECT_EQ(s.processes()[0].pid, 10u);
}

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST_F(Basic, NamesTable) {
  const struct {
    const char* label;
    std::string comm;
    std::uint64_t flags;
    std::string cmdline;  // empty: no file
    std::string exe;      // empty: no link
    std::string expected;
  } cases[] = {
      {"short comm is the name", "bash", 0, "/usr/bin/something-else", "", "bash"},
      {"14 bytes are not cut", "fourteen-bytes", 0, std::string("/x/fourteen-bytes-more\0", 23), "",
       "fourteen-bytes"},
      {"cut comm from argv[0]", "very-long-progr", 0,
       std::string("/opt/bin/very-long-program-name\0--flag\0", 39), "/opt/bin/other",
       "very-long-program-name"},
      {"argv[0] not matching: exe link", "very-long-progr", 0, std::string("renamed\0", 8),
       "/usr/lib/very-long-program-name (deleted)", "very-long-program-name"},
      {"script run by an interpreter", "networkd-dispat", 0,
       std::string("/usr/bin/python3\0/usr/bin/networkd-dispatcher\0", 46), "/usr/bin/python3.11",
       "networkd-dispatcher"},
      {"nothing matches: comm", "Render Worker 2", 0, std::string("/usr/lib/app/app\0", 17),
       "/usr/lib/app/app", "Render Worker 2"},
      {"kernel thread keeps comm", "kworker/u16:3-e", kKernelThread,
       std::string("kworker/u16:3-events_unbound\0", 29), "", "kworker/u16:3-e"},
      {"spaces and parentheses", "a) (b c", 0, "", "", "a) (b c"},
      {"invalid UTF-8", "caf\xe9 \xff", 0, "", "", "caf\xEF\xBF\xBD \xEF\xBF\xBD"},
      {"cut inside a character", "\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3\xd1\x80\xd0\xb0\xd0", 0, "", "",
       "\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3\xd1\x80\xd0\xb0\xEF\xBF\xBD"},
      {"empty comm", "", 0, "", "", "<no name> Process 1010"},
      // At most 256 bytes, cut where a character ends: 15 + 120 two-byte characters.
      {"long name", "long-named-prog", 0, "/x/long-named-prog" + repeat("\xC3\xA9", 200) + '\0', "",
       "long-named-prog" + repeat("\xC3\xA9", 120)},
      {"argv[0] as long as the kernel allows", "aaaaaaaaaaaaaaa", 0,
       std::string(131000, 'a') + std::string("\0--flag\0", 8), "", std::string(256, 'a')},
  };
  std::uint32_t pid = 1000;
  for (const auto& c : cases) {
    tree.process(pid, c.comm, 0, 0, 100, 3, c.flags ? c.flags : 0x400100);
    if (!c.cmdline.empty()) tree.write("proc/" + std::to_string(pid) + "/cmdline", c.cmdline);
    if (!c.exe.empty()) tree.link("proc/" + std::to_string(pid) + "/exe", c.exe);
    ++pid;
  }
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  auto t = table(s);
  pid = 1000;
  for (const auto& c : cases) {
    EXPECT_EQ(t[pid].name, c.expected) << c.label;
    EXPECT_EQ(t[pid].memory, 3 * kPage) << c.label << ": fields after comm misread";
    ++pid;
  }
}

// A process may make its command line megabytes long; a name needs only its start. Here it is a
// pipe that has no end while the test holds it open: the refresh must not wait for one.
TEST_F(Basic, OnlyTheStartOfACommandLineIsRead) {
  tree.process(7, "a-long-program-", 0, 0);
  const std::string cmdline = tree.proc() + "/7/cmdline";
  ASSERT_EQ(::mkfifo(cmdline.c_str(), 0600), 0);
  const std::string text = "a-long-program-" + std::string(16000, 'n');  // argv[0] alone
  std::atomic<bool> closed{false};
  std::promise<void> refreshed;
  std::thread writer([&] {
    const int fd = ::open(cmdline.c_str(), O_WRONLY);  // once the refresh opens it to read
    if (fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()))
      refreshed.get_future().wait_for(std::chrono::seconds(10));
    closed = true;
    if (fd >= 0) ::close(fd);
  });
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  EXPECT_FALSE(closed) << "the refresh read on to the end";
  refreshed.set_value();
  writer.join();
  ASSERT_EQ(s.processes().size(), 1u);
  EXPECT_EQ(s.processes()[0].name, text.substr(0, kNameBytes));
}

TEST_F(Basic, RenameOrExecGivesTheNewName) {
  tree.process(5, "before", 0, 0);
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  tree.process(5, "after-a-very-lo", 0, 0);
  tree.write("proc/5/cmdline", std::string("after-a-very-long-name\0", 23));
  s.refresh(kProcessesAlone);
  EXPECT_EQ(s.processes().at(0).name, "after-a-very-long-name");
}

// An exec keeps pid and start time, and keeps comm when both programs' names share the 15 bytes
// the kernel keeps; where the program's text lies (startcode) tells it.
TEST_F(Basic, AnExecThatKeepsTheCutNameIsToldByWhereTheProgramLies) {
  const auto stat = [](std::uint64_t code_start) {
    return "5 (a-program-with-) S 1 1 1 0 -1 4194560 10 0 0 0 1 1 0 0 20 0 1 0 100 1234567 10 "
           "18446744073709551615 " +
           std::to_string(code_start) + " " + std::to_string(code_start + 4096) +
           " 0 0 0 0 0 0 0 0 0 0 17 3\n";
  };
  const struct {
    const char* what;
    std::uint64_t code_start;
    std::string cmdline;
    std::string name;
  } steps[] = {
      {"the first program", 0x400000, "/usr/bin/a-program-with-a-long-name",
       "a-program-with-a-long-name"},
      {"it retitles itself: the name it started with stays", 0x400000,
       "/usr/bin/a-program-with-a-new-title", "a-program-with-a-long-name"},
      {"it execs another program", 0x55d000, "/usr/bin/a-program-with-another-name",
       "a-program-with-another-name"},
      {"it ends and is a zombie: no program, the name stays", 0, "", "a-program-with-another-name"},
  };
  tree.write("proc/5/stat", stat(steps[0].code_start));
  tree.write("proc/5/cmdline", steps[0].cmdline + '\0');
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  for (const auto& step : steps) {
    tree.write("proc/5/stat", stat(step.code_start));
    tree.write("proc/5/cmdline", step.cmdline.empty() ? "" : step.cmdline + '\0');
    s.refresh(kProcessesAlone);
    ASSERT_EQ(s.processes().size(), 1u);
    EXPECT_EQ(s.processes()[0].name, step.name) << step.what;
  }
}

// Another user's io file is refused: its figure is unknown, and the open is not tried again at
// each reading, but once the process runs another program (or after a while).
TEST_F(Basic, ARefusedIoFileIsTriedAgainOnlyAfterAnExec) {
  if (::geteuid() == 0) GTEST_SKIP() << "root opens every fixture file";
  const auto stat = [](std::uint64_t code_start) {
    return "5 (daemon) S 1 1 1 0 -1 4194560 10 0 0 0 1 1 0 0 20 0 1 0 100 1234567 10 "
           "18446744073709551615 " +
           std::to_string(code_start) + " " + std::to_string(code_start + 4096) +
           " 0 0 0 0 0 0 0 0 0 0 17 3\n";
  };
  Request io{.process_io = true};
  io.processes_alone = true;
  tree.write("proc/5/stat", stat(0x400000));
  tree.io(5, 100, 0);
  const auto io_path = std::filesystem::path(tree.proc()) / "5" / "io";
  std::filesystem::permissions(io_path, std::filesystem::perms::none);
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  const struct {
    const char* what;
    std::uint64_t code_start;
    bool readable;
    bool known;
  } steps[] = {
      {"refused", 0x400000, false, false},
      {"readable now, but not tried again yet", 0x400000, true, false},
      {"it runs another program: tried, read (a first reading, no step)", 0x55d000, true, false},
      {"read again: a step", 0x55d000, true, true},
  };
  for (const auto& step : steps) {
    tree.write("proc/5/stat", stat(step.code_start));
    std::filesystem::permissions(
        io_path, step.readable ? std::filesystem::perms::owner_read : std::filesystem::perms::none);
    s.refresh(io);
    ASSERT_EQ(s.processes().size(), 1u) << step.what;
    EXPECT_EQ(s.processes()[0].disk_bytes.has_value(), step.known) << step.what;
  }
}

// The parent comes from stat; one that started after its child holds a reused pid. The owner is
// the user the process runs as, by name.
TEST_F(Basic, ParentsFromStatAndOwnersByName) {
  tree.process(1, "init", 0, 0, 5, 10, 0x400100, 0);
  tree.process(30, "shell", 0, 0, 100, 10, 0x400100, 1);
  tree.process(31, "orphan", 0, 0, 90, 10, 0x400100, 30);
  tree.process(32, "child", 0, 0, 120, 10, 0x400100, 30);
  tree.process(33, "lost", 0, 0, 120, 10, 0x400100, 77);
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  auto t = table(s);
  EXPECT_EQ(t[1].ppid, 0u);
  EXPECT_EQ(t[30].ppid, 1u);
  EXPECT_EQ(t[31].ppid, 0u) << "its parent's pid names a later process";
  EXPECT_EQ(t[32].ppid, 30u);
  EXPECT_EQ(t[33].ppid, 77u);
  const passwd* me = ::getpwuid(::geteuid());
  const std::string mine = me != nullptr ? me->pw_name : std::to_string(::geteuid());
  for (const auto& [pid, p] : t) EXPECT_EQ(p.owner, mine) << pid;
}

// The owner is the user the process acts as, its status's effective user, whoever owns its folder
// (root, for a process that made itself undumpable).
TEST_F(Basic, TheOwnerIsTheUserTheProcessActsAs) {
  // Only a folder of root's, as an undumpable process's is, sends the reading to the status.
  if (::geteuid() != 0) GTEST_SKIP() << "fixture folders of root's need root";
  const std::string nobody = linux_accounts::account_name(65534).value_or("65534");
  const struct {
    const char* what;
    const char* status;
    std::string owner;
  } cases[] = {
      {"acting as another user than its real one", "Uid:\t0\t65534\t0\t0\n", nobody},
      {"a user without an account, by number", "Uid:\t0\t4000123\t0\t0\n", "4000123"},
      {"a status without its user ids", "Name:\tx\n", ""},
      {"a cut line of user ids", "Uid:\t0\n", ""},
  };
  std::uint32_t pid = 40;
  for (const auto& c : cases) {
    tree.process(pid, "acting", 0, 0);
    tree.write("proc/" + std::to_string(pid) + "/status", c.status);
    ++pid;
  }
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  auto t = table(s);
  pid = 40;
  for (const auto& c : cases) EXPECT_EQ(t[pid++].owner, c.owner) << c.what;
}

TEST(StatusText, UserIds) {
  const struct {
    const char* status;
    std::optional<proc::ProcessUids> uids;
  } cases[] = {
      {"Name:\tsh\nUid:\t1000\t0\t1001\t0\nGid:\t5\t5\t5\t5\n",
       proc::ProcessUids{.real = 1000, .effective = 0, .saved = 1001}},
      {"Uid: 1 2 3 4\n", proc::ProcessUids{.real = 1, .effective = 2, .saved = 3}},
      {"Uid:\t1\t2\n", std::nullopt},
      {"Uid:\t-1\t2\t3\t4\n", std::nullopt},
      {"Gid:\t1\t2\t3\t4\n", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto uids = proc::parse_uids(c.status);
    ASSERT_EQ(uids.has_value(), c.uids.has_value()) << c.status;
    if (!uids) continue;
    EXPECT_EQ(uids->real, c.uids->real) << c.status;
    EXPECT_EQ(uids->effective, c.uids->effective) << c.status;
    EXPECT_EQ(uids->saved, c.uids->saved) << c.status;
  }
}

const std::string kNetDevHeader =
    "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n";

std::string net_dev_row(const std::string& name, std::uint64_t rx, std::uint64_t tx) {
  return name + ": " + std::to_string(rx) + " 10 0 0 0 0 0 0 " + std::to_string(tx) +
         " 10 0 0 0 0 0 0\n";
}

std::string net_dev(std::uint64_t lo, std::uint64_t eth_rx, std::uint64_t eth_tx,
                    const std::string& extra = "") {
  return kNetDevHeader + net_dev_row("    lo", lo, lo) + net_dev_row("  eth0", eth_rx, eth_tx) +
         extra;
}

std::string diskstats(std::uint64_t sda_read, std::uint64_t sda_write, std::uint64_t others) {
  const auto row = [](int minor, const std::string& name, std::uint64_t r, std::uint64_t w) {
    return "   8 " + std::to_string(minor) + " " + name + " 5 0 " + std::to_string(r) + " 3 7 0 " +
           std::to_string(w) + " 4 0 9 9 0 0 0 0 0 0\n";
  };
  return row(0, "sda", sda_read, sda_write) + row(1, "sda1", others, others) +
         row(2, "loop0", others, others) + row(3, "dm-0", others, others) +
         row(4, "zram0", others, others) + row(5, "ram0", others, others);
}

struct Io : Basic {
  void SetUp() override {
    Basic::SetUp();
    tree.write("sys/class/net/lo/type", "772\n");
    tree.write("sys/class/net/eth0/type", "1\n");
    tree.write("sys/devices/pci0000:00/block/sda/size", "1");
    tree.write("sys/devices/virtual/block/loop0/size", "1");
    tree.write("sys/devices/virtual/block/dm-0/size", "1");
    tree.write("sys/devices/virtual/block/zram0/size", "1");
    tree.write("sys/devices/virtual/block/ram0/size", "1");
    tree.link("sys/block/sda", "../devices/pci0000:00/block/sda");
    tree.link("sys/block/loop0", "../devices/virtual/block/loop0");
    tree.link("sys/block/dm-0", "../devices/virtual/block/dm-0");
    tree.link("sys/block/zram0", "../devices/virtual/block/zram0");
    tree.link("sys/block/ram0", "../devices/virtual/block/ram0");
  }
  static std::vector<std::uint64_t> v(const IoTotals& t) {
    return {t.net_rx, t.net_tx, t.disk_read, t.disk_write};
  }
};

TEST_F(Io, TotalsStartAtZeroAndCountOnlyRealDevices) {
  tree.write("proc/net/dev", net_dev(5000, 1'000'000, 2'000'000));
  tree.write("proc/diskstats", diskstats(100, 200, 777));
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  EXPECT_EQ(v(s.io_totals()), (std::vector<std::uint64_t>{0, 0, 0, 0}));

  // Loopback, partitions, loop, device-mapper, zram and ram devices all move; only eth0 and
  // sda count.
  tree.write("proc/net/dev", net_dev(9000, 1'000'300, 2'000'050));
  tree.write("proc/diskstats", diskstats(110, 203, 999));
  s.refresh(kNoProcesses);
  EXPECT_EQ(v(s.io_totals()), (std::vector<std::uint64_t>{300, 50, 10 * 512, 3 * 512}));
}

TEST_F(Io, ResetCountersAndNewDevicesAddTheirNewValue) {
  tree.write("proc/net/dev", net_dev(0, 1000, 1000));
  tree.write("proc/diskstats", diskstats(100, 100, 0));
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  // eth0 re-created (counters restart low), a new interface appears, the disk is re-added.
  tree.write("proc/net/dev", net_dev(0, 40, 10, "wlan0: 7 1 0 0 0 0 0 0 3 1 0 0 0 0 0 0\n"));
  tree.write("proc/diskstats", diskstats(2, 1, 0));
  s.refresh(kNoProcesses);
  EXPECT_EQ(v(s.io_totals()), (std::vector<std::uint64_t>{47, 13, 2 * 512, 1 * 512}));
  // And they never go backwards afterwards.
  tree.write("proc/net/dev", net_dev(0, 50, 10));  // wlan0 gone
  s.refresh(kNoProcesses);
  EXPECT_EQ(v(s.io_totals()), (std::vector<std::uint64_t>{57, 13, 2 * 512, 1 * 512}));
}

// The listings of the shared counter table, read by the facility from /proc/net/dev.
TEST_F(Io, CounterTableThroughNetDev) {
  for (const cases::CounterCase& c : cases::counter_cases()) {
    const auto write_listing = [&](const cases::Listing& listing) {
      std::string text = kNetDevHeader;
      for (const cases::Reading& r : listing) text += net_dev_row(r.device, r.received, r.sent);
      tree.write("proc/net/dev", text);
    };
    write_listing(c.listings.at(0));
    FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys(), c.memory);
    std::vector<cases::Totals> totals{{s.io_totals().net_rx, s.io_totals().net_tx}};
    for (std::size_t i = 1; i < c.listings.size(); ++i) {
      write_listing(c.listings[i]);
      s.refresh(kNoProcesses);
      totals.push_back({s.io_totals().net_rx, s.io_totals().net_tx});
    }
    EXPECT_EQ(totals, c.totals) << c.what;
    // Beyond the counters, only the classifications of what is listed now.
    if (c.remembered_at_most != std::numeric_limits<std::size_t>::max()) {
      EXPECT_LE(s.device_entries(), c.remembered_at_most + c.listings.back().size()) << c.what;
    }
  }
}

TEST_F(Io, ADiskOrInterfaceAwayAndBackAddsOnlyItsGrowth) {
  tree.write("proc/net/dev", net_dev(0, 1'000'000, 2'000'000));
  tree.write("proc/diskstats", diskstats(1000, 2000, 0));
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  // eth0 moved to another namespace, sda detached for a moment.
  tree.write("proc/net/dev", kNetDevHeader + net_dev_row("lo", 0, 0));
  tree.write("proc/diskstats", "");
  s.refresh(kNoProcesses);
  EXPECT_EQ(v(s.io_totals()), (std::vector<std::uint64_t>{0, 0, 0, 0}));
  tree.write("proc/net/dev", net_dev(0, 1'000'100, 2'000'007));
  tree.write("proc/diskstats", diskstats(1003, 2001, 0));
  s.refresh(kNoProcesses);
  EXPECT_EQ(v(s.io_totals()), (std::vector<std::uint64_t>{100, 7, 3 * 512, 1 * 512}));
}

TEST_F(Io, ChurningNamesKeepEveryDeviceTableBounded) {
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  for (int i = 0; i < 400; ++i) {
    const std::string n = std::to_string(i);
    // A new interface, a new loopback-type interface and a new disk with a partition each time.
    tree.write("sys/class/net/lo" + n + "/type", "772\n");
    tree.write("sys/devices/pci0000:00/block/nvme" + n + "n1/size", "1");
    tree.link("sys/block/nvme" + n + "n1", "../devices/pci0000:00/block/nvme" + n + "n1");
    tree.write("proc/net/dev",
               net_dev(5, 10, 10, net_dev_row("veth" + n, 1, 1) + net_dev_row("lo" + n, 1, 1)));
    tree.write("proc/diskstats", "259 0 nvme" + n + "n1 1 0 8 0 1 0 8 0 0 0 0\n259 1 nvme" + n +
                                     "n1p1 1 0 8 0 1 0 8 0 0 0 0\n");
    s.refresh(kNoProcesses);
  }
  // Counters of the counted devices listed now (eth0 and the newest veth; the newest disk) plus 64
  // vanished ones each, and the classifications of the 4 interface and 2 disk names listed now.
  EXPECT_EQ(s.device_entries(), (2u + 64u) + (1u + 64u) + 4u + 2u);
  // Every new interface and disk counted once, loopback and partitions never.
  EXPECT_EQ(v(s.io_totals()), (std::vector<std::uint64_t>{399, 399, 399 * 8 * 512, 399 * 8 * 512}));
}

TEST_F(Basic, OneReadingOfProcStatServesProcessorsAndProcesses) {
  tree.write("proc/stat", proc_stat({{0, 1000}, {0, 1000}}));
  tree.process(7, "busy", 0, 0, 5);
  FirstRefreshed<LinuxSystem> s(tree.proc(), tree.sys());
  tree.write("proc/stat", proc_stat({{100, 1000}, {100, 1000}}));
  tree.process(7, "busy", 100, 0, 5);
  s.refresh({});
  EXPECT_EQ(s.processor_usages(), (std::vector<float>{100.0f, 100.0f}));
  ASSERT_EQ(s.processes().size(), 1u);
  EXPECT_FLOAT_EQ(s.processes()[0].cpu, 100.0f);
  // The next refresh reads the file again (and finds it missing: no share).
  tree.remove("proc/stat");
  tree.process(7, "busy", 200, 0, 5);
  s.refresh(kProcessesAlone);
  EXPECT_EQ(s.processes()[0].cpu, 0.0f);
}

// The counts alone open no process's files: the listing's entries, and the kernel's count of
// every thread. In a process namespace of its own that count would cover the whole host while
// the listing covers the namespace: the counts then come from a walk of the listing.
TEST_F(Basic, CountsAreTheListingsEntriesAndTheKernelsThreads) {
  const struct {
    const char* label;
    const char* namespace_link;  // what proc/self/ns/pid points to; none when empty
    const char* loadavg;         // none when empty
    std::optional<ProcessCounts> counts;
  } cases[] = {
      {"the machine's own namespace", "pid:[4026531836]", "0.10 0.20 0.30 2/345 999\n",
       ProcessCounts{.processes = 4, .threads = 345}},
      {"a container's namespace", "pid:[4026532100]", "0.10 0.20 0.30 2/345 999\n",
       ProcessCounts{.processes = 3, .threads = 1 + 7 + 1}},
      {"no namespace to tell", "", "0.10 0.20 0.30 2/345 999\n",
       ProcessCounts{.processes = 3, .threads = 1 + 7 + 1}},
      {"no thread count", "pid:[4026531836]", "", std::nullopt},
      {"a garbled thread count", "pid:[4026531836]", "0.10 0.20 0.30 2 999\n", std::nullopt},
  };
  for (const auto& c : cases) {
    FixtureTree t;
    t.write("proc/stat", proc_stat({{0, 0}, {0, 0}}));
    t.process(1, "init", 0, 0);
    t.process(20, "daemon", 0, 0);
    t.write("proc/20/stat",  // seven threads
            "20 (daemon) S 1 1 1 0 -1 4194560 10 0 0 0 0 0 0 0 20 0 7 0 100 1234567 10 "
            "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3\n");
    t.process(300, "editor", 0, 0);
    t.write("proc/4000/status", "");  // listed, but ended before its stat could be read
    t.write("proc/123abc/stat", "x");
    if (*c.namespace_link != '\0') t.link("proc/self/ns/pid", c.namespace_link);
    if (*c.loadavg != '\0') t.write("proc/loadavg", c.loadavg);
    FirstRefreshed<LinuxSystem> s(t.proc(), t.sys());
    s.refresh({.processes = ProcessDemand::count});
    const auto counts = s.readings().counts;
    ASSERT_EQ(counts.has_value(), c.counts.has_value()) << c.label;
    if (counts) {
      EXPECT_EQ(counts->processes, c.counts->processes) << c.label;
      EXPECT_EQ(counts->threads, c.counts->threads) << c.label;
    }
  }
  FirstRefreshed<LinuxSystem> missing("/nonexistent/proc", "/nonexistent/sys");
  missing.refresh({.processes = ProcessDemand::count});
  EXPECT_EQ(missing.readings().counts.has_value(), false);
}

TEST(LinuxSystemMissingRoots, EmptyFiguresNoCrash) {
  FirstRefreshed<LinuxSystem> s("/nonexistent/proc", "/nonexistent/sys");
  s.refresh({});
  EXPECT_TRUE(s.processor_usages().empty());
  EXPECT_TRUE(s.processes().empty());
  EXPECT_EQ(s.total_memory(), 0u);
}

}  // namespace
}  // namespace halvix::sysinfo
