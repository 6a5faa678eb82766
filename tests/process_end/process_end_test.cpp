// The checks in front of ending a process, against a table of made-up processes; then the Linux
// Processes against real children of this test.
#include <linux/sched.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "process_end/command_line.hpp"
#include "process_end/holdings.hpp"
#include "process_end/process_end.hpp"
#include "sysinfo/linux/accounts.hpp"
#include "sysinfo/linux/linux_system.hpp"

namespace halvix::process_end {
namespace {

constexpr std::uint32_t kOwnPid = 4000;

Details with_threads(std::uint32_t threads) {
  Details d;
  d.threads = threads;
  return d;
}

struct FakeProcess {
  std::optional<Facts> facts;  // nullopt: ends between the open and the reading of its facts
  OpenFailure open = OpenFailure::none;
  Sent sent = Sent::sent;
  // What details() reads: by default a process whose threads tell it apart; nullopt when it
  // ends between its facts and its details.
  std::optional<Details> details = with_threads(3);
  int priority = kNormalPriority;  // what priority() reads
  // What the lists read; nullopt when it ends while one is read.
  std::optional<Holding<OpenFile>> files = Holding<OpenFile>{};
  std::optional<Holding<Connection>> connections = Holding<Connection>{};
  std::optional<Holding<MemoryMap>> maps = Holding<MemoryMap>{};
};

// Processes whose answers the table gives; records every request that reached a process.
class FakeProcesses final : public Processes {
 public:
  std::map<std::uint32_t, FakeProcess> table;
  std::vector<std::pair<std::uint32_t, Mode>> delivered;
  std::vector<std::uint32_t> opened;
  std::vector<std::pair<std::uint32_t, int>> prioritised;  // every priority that was set
  std::vector<std::size_t> file_limits;  // the bound of each reading of open files

  std::uint32_t own_pid() const override { return kOwnPid; }
  bool is_web_view_name(std::string_view name) const override { return name.starts_with("WebKit"); }
  Opened open(std::uint32_t pid) override {
    opened.push_back(pid);
    const auto found = table.find(pid);
    if (found == table.end()) return {nullptr, OpenFailure::gone};
    if (found->second.open != OpenFailure::none) return {nullptr, found->second.open};
    return {std::make_unique<FakeHeld>(*this, pid, found->second), OpenFailure::none};
  }

 private:
  class FakeHeld final : public Held {
   public:
    FakeHeld(FakeProcesses& owner, std::uint32_t pid, FakeProcess process)
        : owner_(owner), pid_(pid), process_(std::move(process)) {}
    std::optional<Facts> facts() override { return process_.facts; }
    std::optional<Details> details() override { return process_.details; }
    Sent send(Mode mode) override {
      if (process_.sent == Sent::sent) owner_.delivered.emplace_back(pid_, mode);
      return process_.sent;
    }
    std::optional<int> priority() override { return process_.priority; }
    Sent set_priority(int priority) override {
      if (process_.sent == Sent::sent) owner_.prioritised.emplace_back(pid_, priority);
      return process_.sent;
    }
    std::optional<Holding<OpenFile>> files(std::size_t limit) override {
      owner_.file_limits.push_back(limit);
      return process_.files;
    }
    std::optional<Holding<Connection>> connections() override { return process_.connections; }
    std::optional<Holding<MemoryMap>> memory_maps() override { return process_.maps; }

   private:
    FakeProcesses& owner_;
    std::uint32_t pid_;
    FakeProcess process_;
  };
};

Facts mine(std::uint64_t start_time, std::vector<std::string> lineage = {}) {
  return {start_time, Owner::same_user, false, std::move(lineage)};
}

TEST(EndProcessChecks, OnlyTheUsersOwnProcessAsSeenIsEverAsked) {
  FakeProcesses processes;
  processes.table = {
      {1, {mine(1)}},  // even were pid 1 the user's own
      {kOwnPid, {mine(5)}},
      {200, {mine(700)}},
      {201, {Facts{700, Owner::other_user, false, {}}}},
      {202, {Facts{700, Owner::unknown, false, {}}}},
      {203, {mine(999)}},                                 // recycled: another start time
      {204, {std::nullopt}},                              // ends after the open
      {205, {mine(700), OpenFailure::none, Sent::gone}},  // ends before the signal
      {206, {mine(700), OpenFailure::denied}},
      {207, {mine(700), OpenFailure::unsupported}},
      {208, {mine(700, {"WebKitWebProces"})}},
      {209, {mine(700, {"WebKitWebProces", "bwrap"})}},
      {210, {mine(700, {"xterm"})}},  // a child of halvix that is not its web view
      {211, {mine(700), OpenFailure::none, Sent::denied}},
      {212, {mine(700), OpenFailure::none, Sent::failed}},
      {213, {Facts{700, Owner::other_user, false, {"WebKitWebProces"}}}},
      {214, {Facts{999, Owner::other_user, false, {}}}},  // recycled, now another user's
      {215, {Facts{700, Owner::same_user, true, {}}}},    // a kernel thread, root's like us
      {216, {mine(700), OpenFailure::not_a_process}},
      {217, {mine(700), OpenFailure::other_namespace}},
      {218, {Facts{700, Owner::same_user, false, {}, true}}},  // ended, not yet collected
      {219, {Facts{999, Owner::same_user, false, {}, true}}},  // another one's zombie on its pid
      // Shown as the user's (its effective user), but its real and saved users are another's.
      {220, {Facts{700, Owner::same_user, false, {}, false, false}}},
      // Runs as another user, though the user started it: a set-user-id program.
      {221, {Facts{700, Owner::other_user, false, {}, false, true, true}}},
  };
  const struct {
    const char* what;
    Request request;
    const char* refusal;  // nullptr: carried out
  } cases[] = {
      {"own process, End", {200, 700, Mode::end}, nullptr},
      {"own process, Force end", {200, 700, Mode::force}, nullptr},
      {"child of halvix that is no web view", {210, 700, Mode::end}, nullptr},
      {"pid 1", {1, 1, Mode::force}, "halvix never ends pid 1, the system's first process"},
      {"halvix itself", {kOwnPid, 5, Mode::end}, "halvix does not end itself"},
      {"another user's process",
       {201, 700, Mode::end},
       "the process belongs to another user; halvix ends only your own processes"},
      {"a set-user-id program the user started",
       {221, 700, Mode::end},
       "the process runs as another user, though you started it (a set-user-id program); halvix "
       "ends only processes that run as you"},
      {"shown as the user's, but the kernel would not let the signal through",
       {220, 700, Mode::end},
       "ending this process needs elevated rights, and halvix never asks for them"},
      {"owner unknown",
       {202, 700, Mode::end},
       "halvix cannot tell whose process this is, so it does not end it"},
      {"recycled pid with another start time", {203, 700, Mode::force}, "the process has ended"},
      {"recycled pid, now another user's", {214, 700, Mode::end}, "the process has ended"},
      {"pid that is gone", {300, 700, Mode::end}, "the process has ended"},
      {"ends after the open", {204, 700, Mode::end}, "the process has ended"},
      {"ends before the signal", {205, 700, Mode::end}, "the process has ended"},
      {"open needs rights we lack",
       {206, 700, Mode::end},
       "ending this process needs elevated rights, and halvix never asks for them"},
      {"signal refused",
       {211, 700, Mode::force},
       "ending this process needs elevated rights, and halvix never asks for them"},
      {"no safe handle on this system",
       {207, 700, Mode::end},
       "this system offers no safe way to end a process (Linux 5.3 or newer is needed)"},
      {"web view process",
       {208, 700, Mode::force},
       "this is a process of halvix's own web view; halvix does not end it"},
      {"under a web view's sandbox helper",
       {209, 700, Mode::end},
       "this is a process of halvix's own web view; halvix does not end it"},
      {"web view of another user's name",
       {213, 700, Mode::end},
       "this is a process of halvix's own web view; halvix does not end it"},
      {"the system fails", {212, 700, Mode::end}, "the system did not end the process"},
      {"kernel thread",
       {215, 700, Mode::force},
       "this is a thread of the kernel, which cannot be ended"},
      {"a thread's id",
       {216, 700, Mode::end},
       "this number names no process (it may be one of a process's threads)"},
      {"numbered otherwise in halvix's pid namespace",
       {217, 700, Mode::force},
       "halvix runs in another pid namespace than the processes it lists, where this number names "
       "another process or none; halvix does not end it"},
      {"zombie",
       {218, 700, Mode::force},
       "the process has already ended; its parent has not collected it"},
      {"recycled pid, now a zombie", {219, 700, Mode::end}, "the process has ended"},
  };
  for (const auto& c : cases) {
    processes.delivered.clear();
    const Outcome outcome = end_process(processes, c.request);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(outcome.done) << c.what << ": " << outcome.refusal;
      EXPECT_EQ(processes.delivered,
                (std::vector<std::pair<std::uint32_t, Mode>>{{c.request.pid, c.request.mode}}))
          << c.what;
    } else {
      EXPECT_FALSE(outcome.done) << c.what;
      EXPECT_EQ(outcome.refusal, c.refusal) << c.what;
      EXPECT_TRUE(processes.delivered.empty()) << c.what << ": a refused request reached it";
    }
  }
  // pid 1 and halvix itself are refused on their numbers alone, without even being opened.
  EXPECT_EQ(std::count(processes.opened.begin(), processes.opened.end(), 1u), 0);
  EXPECT_EQ(std::count(processes.opened.begin(), processes.opened.end(), kOwnPid), 0);
}

// The other actions pass the same checks, and say so without the word "end".
TEST(ProcessActionChecks, StopContinueAndSignalsTakeTheChecksOfEnding) {
  FakeProcesses processes;
  processes.table = {
      {1, {mine(1)}},
      {200, {mine(700)}},
      {201, {Facts{700, Owner::other_user, false, {}}}},
      {202, {mine(700, {"WebKitWebProces"})}},
      {203, {mine(700), OpenFailure::none, Sent::unsupported}},  // Windows has no SIGHUP
      {204, {mine(700), OpenFailure::none, Sent::denied}},
      {205, {Facts{700, Owner::same_user, true, {}}}},
  };
  const struct {
    const char* what;
    Request request;
    std::string_view refusal;  // empty: carried out
  } cases[] = {
      {"stop", {200, 700, Mode::stop}, {}},
      {"continue", {200, 700, Mode::resume}, {}},
      {"a chosen signal", {200, 700, Mode::hangup}, {}},
      {"stop pid 1", {1, 1, Mode::stop}, act_message::kFirstProcess},
      {"stop halvix", {kOwnPid, 5, Mode::stop}, act_message::kItself},
      {"stop another user's", {201, 700, Mode::stop}, act_message::kOtherUser},
      {"continue the web view", {202, 700, Mode::resume}, act_message::kWebView},
      {"a signal the system lacks", {203, 700, Mode::user1}, message::kNoSuchSignal},
      {"refused by the system", {204, 700, Mode::quit}, act_message::kElevation},
      {"stop a kernel thread", {205, 700, Mode::stop}, act_message::kKernel},
      {"stop a recycled pid", {200, 701, Mode::stop}, message::kEnded},
  };
  for (const auto& c : cases) {
    processes.delivered.clear();
    const Outcome outcome = end_process(processes, c.request);
    EXPECT_EQ(outcome.done, c.refusal.empty()) << c.what;
    EXPECT_EQ(outcome.refusal, c.refusal) << c.what;
    const std::size_t reached = c.refusal.empty() ? 1 : 0;
    EXPECT_EQ(processes.delivered.size(), reached) << c.what;
  }
}

TEST(ProcessActionChecks, APriorityIsOnlyEverLowered) {
  FakeProcesses processes;
  FakeProcess reniced{mine(700)};
  reniced.priority = 10;
  FakeProcess raised{mine(700)};
  raised.priority = -5;  // started higher by someone with the rights
  processes.table = {{200, {mine(700)}},
                     {201, reniced},
                     {202, raised},
                     {203, {Facts{700, Owner::other_user, false, {}}}}};
  const struct {
    const char* what;
    PriorityRequest request;
    std::string_view refusal;
    std::vector<std::pair<std::uint32_t, int>> set;
  } cases[] = {
      {"normal to low", {200, 700, 10}, {}, {{200, 10}}},
      {"normal to very low", {200, 700, 19}, {}, {{200, 19}}},
      {"low back to normal", {201, 700, 0}, message::kRaise, {}},
      {"low to low: nothing to do", {201, 700, 10}, {}, {}},
      {"higher than normal, down to normal", {202, 700, 0}, {}, {{202, 0}}},
      {"above normal", {200, 700, -1}, message::kRaise, {}},
      {"beyond the lowest", {200, 700, 20}, message::kRaise, {}},
      {"another user's", {203, 700, 19}, act_message::kOtherUser, {}},
      {"pid 1", {1, 1, 19}, act_message::kFirstProcess, {}},
      {"recycled pid", {200, 1, 19}, message::kEnded, {}},
  };
  for (const auto& c : cases) {
    processes.prioritised.clear();
    const Outcome outcome = set_priority(processes, c.request);
    EXPECT_EQ(outcome.done, c.refusal.empty()) << c.what;
    EXPECT_EQ(outcome.refusal, c.refusal) << c.what;
    EXPECT_EQ(processes.prioritised, c.set) << c.what;
  }
}

// --- the Linux Processes, on real children ---------------------------------------------------

// Field `n` (1-based, as proc(5) counts them) of /proc/PID/stat, from the state (3) on; empty
// when the process is gone.
std::string stat_field(pid_t pid, int n) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  for (int i = 3; i <= n; ++i) fields >> field;
  return field;
}

std::uint64_t start_time_of(pid_t pid) { return std::stoull(stat_field(pid, 22)); }

// The state letter of /proc/PID/stat, once it is `want` (or whatever it is after a while).
char state_of(pid_t pid, char want) {
  std::string state;
  for (int i = 0; i < 500 && state != std::string(1, want); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    state = stat_field(pid, 3);
  }
  return state.empty() ? '?' : state[0];
}

// A child that waits to be ended, as `uid` when given (the test must then be root).
// A child that sleeps; with `uid`, as that user (`acting_only`: as its effective user alone, its
// real and saved users staying ours, as a set-user-id program runs).
pid_t start_child(std::optional<uid_t> uid = std::nullopt, bool acting_only = false) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const uid_t kept = acting_only ? ::getuid() : uid.value_or(0);
    if (uid && ::setresuid(kept, *uid, kept) != 0) ::_exit(3);
    for (;;) ::pause();
  }
  // Its uid change must be done before the test looks at it.
  for (int i = 0; uid && i < 500; ++i) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line) && !line.starts_with("Uid:")) {
    }
    if (line.find(std::to_string(*uid)) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return pid;
}

// How the child ended: the signal that ended it, or -1 when it is still running after `wait`.
int ended_by(pid_t pid, std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Describing takes the same identity check as ending, and nothing else: any process the user
// saw may be described, none that has since taken its pid.
TEST(DescribeChecks, OnlyTheProcessAsSeenIsDescribed) {
  FakeProcesses processes;
  FakeProcess theirs{Facts{700, Owner::other_user, true, {}}};
  theirs.details = with_threads(9);
  FakeProcess ends_while_read{mine(700)};
  ends_while_read.details.reset();
  processes.table = {
      {1, {mine(1)}},         {kOwnPid, {mine(5)}},
      {200, theirs},          {203, {mine(999)}},  // recycled: another start time
      {204, {std::nullopt}},                       // ends after the open
      {205, ends_while_read}, {216, {mine(700), OpenFailure::not_a_process}},
  };
  const struct {
    const char* what;
    std::uint32_t pid;
    std::uint64_t start_time;
    std::optional<std::uint32_t> threads;  // the details given, told by their threads
    std::string_view refusal;
  } cases[] = {
      {"pid 1", 1, 1, 3, {}},
      {"halvix itself", kOwnPid, 5, 3, {}},
      {"another user's kernel thread", 200, 700, 9, {}},
      {"a pid that another process took", 203, 700, std::nullopt, message::kEnded},
      {"ended after the open", 204, 700, std::nullopt, message::kEnded},
      {"ended while its details were read", 205, 700, std::nullopt, message::kEnded},
      {"ended before the open", 300, 700, std::nullopt, message::kEnded},
      {"no process", 216, 700, std::nullopt, message::kNotAProcess},
  };
  for (const auto& c : cases) {
    const Described d = describe_process(processes, c.pid, c.start_time);
    EXPECT_EQ(d.details ? std::optional(d.details->threads) : std::nullopt, c.threads) << c.what;
    EXPECT_EQ(d.refusal, c.refusal) << c.what;
  }
}

// What a process holds takes the identity check of the details and, beyond it, only the user's
// own process is looked into; what is missing is said in a sentence, and nothing else.
TEST(HoldingsChecks, OnlyTheUsersOwnProcessAsSeenIsLookedInto) {
  FakeProcesses processes;
  FakeProcess zombie{mine(700)};
  zombie.facts->zombie = true;
  FakeProcess ends_while_read{mine(700)};
  ends_while_read.files.reset();
  FakeProcess refused{mine(700)};
  refused.files = Holding<OpenFile>{{}, Withholding::refused};
  FakeProcess partly{mine(700)};
  partly.files = Holding<OpenFile>{
      {{3, FileKind::file, "/a", false, std::nullopt, std::nullopt}}, Withholding::none, 3};
  FakeProcess windows{mine(700)};
  windows.files = Holding<OpenFile>{{}, Withholding::not_here};
  processes.table = {
      {1, {mine(1)}},
      {200, {Facts{700, Owner::other_user, true, {}}}},
      {201, {Facts{700, Owner::unknown, true, {}}}},
      {203, {mine(999)}},     // recycled: another start time
      {204, {std::nullopt}},  // ends after the open
      {205, ends_while_read},
      {206, zombie},
      {207, {mine(700), OpenFailure::hidden}},
      {208, refused},
      {209, partly},
      {210, windows},
      {216, {mine(700), OpenFailure::not_a_process}},
      {217, {mine(700), OpenFailure::other_namespace}},
  };
  const struct {
    const char* what;
    std::uint32_t pid;
    std::uint64_t start_time;
    bool ended;
    std::string_view withheld, refusal;
    std::size_t entries = 0;
  } cases[] = {
      {"pid 1, the user's", 1, 1, false, "", ""},
      {"another user's", 200, 700, false, "halvix cannot see the files of another user's process.",
       ""},
      {"nobody knows whose", 201, 700, false,
       "halvix cannot see the files of another user's process.", ""},
      {"a pid that another process took", 203, 700, true, "", ""},
      {"ended after the open", 204, 700, true, "", ""},
      {"ended while its files were read", 205, 700, true, "", ""},
      {"a zombie", 206, 700, true, "", ""},
      {"ended before the open", 300, 700, true, "", ""},
      {"hidden by hidepid", 207, 700, false, "The system hides this process's files (hidepid).",
       ""},
      {"not dumpable", 208, 700, false,
       "The process does not let halvix see its files, though it is yours (it is not dumpable).",
       ""},
      {"some descriptors unreadable", 209, 700, false,
       "halvix could not read 3 of the process's open files.", "", 1},
      {"a system without the list", 210, 700, false,
       "On Windows, a process's open files are out of reach without a driver.", ""},
      {"no process", 216, 700, false, "", message::kNotAProcess},
      {"another pid namespace", 217, 700, false, "", message::kOtherNamespaceDetails},
  };
  for (const auto& c : cases) {
    const auto listed = list_files(processes, c.pid, c.start_time);
    EXPECT_EQ(listed.ended, c.ended) << c.what;
    EXPECT_EQ(listed.withheld, c.withheld) << c.what;
    EXPECT_EQ(listed.refusal, c.refusal) << c.what;
    EXPECT_EQ(listed.entries.size(), c.entries) << c.what;
  }
  // Only the user's own live processes are read (pid 1, 205, 208, 209, 210), up to the bound.
  EXPECT_EQ(processes.file_limits.size(), 5u);
  for (const std::size_t limit : processes.file_limits) EXPECT_EQ(limit, kHoldingsShown);
}

TEST(HoldingsChecks, EachListInItsOrderAndCutWhereTooLongSaysSo) {
  FakeProcesses processes;
  FakeProcess files{mine(700)};
  files.files = Holding<OpenFile>{};
  for (int fd : {9, 0, 4}) {
    const FileKind kind = fd == 4 ? FileKind::pipe : FileKind::file;
    files.files->entries.push_back({fd, kind, "t", false, FileMode::read, 5});
  }
  FakeProcess many{mine(700)};
  many.files = Holding<OpenFile>{};
  many.files->entries.resize(kHoldingsShown);
  many.files->total = 12345;  // the reader read the first ones only
  FakeProcess sockets{mine(700)};
  sockets.connections = Holding<Connection>{{
      {Protocol::udp6, "::", 53, "::", 0, SocketState::unconnected, 8},
      {Protocol::tcp, "127.0.0.1", 40000, "127.0.0.1", 8080, SocketState::established, 7},
      {Protocol::tcp6, "::", 22, "::", 0, SocketState::listen, 5},
      {Protocol::udp, "127.0.0.1", 9, "127.0.0.1", 99, SocketState::connected, 6},
      {Protocol::tcp, "0.0.0.0", 8080, "0.0.0.0", 0, SocketState::listen, 3},
      {Protocol::tcp, "0.0.0.0", 22, "0.0.0.0", 0, SocketState::listen, 4},
  }};
  FakeProcess busy{mine(700)};
  busy.connections = Holding<Connection>{};
  busy.connections->entries.resize(kHoldingsShown + 1);
  FakeProcess mapped{mine(700)};
  mapped.maps = Holding<MemoryMap>{};
  for (std::uint64_t resident = 0; resident < kHoldingsShown + 2; ++resident)
    mapped.maps->entries.push_back({"m" + std::to_string(resident), MapKind::file, 1, 0, resident});
  processes.table = {{100, files}, {101, many}, {102, sockets}, {103, busy}, {104, mapped}};

  const auto in_order = list_files(processes, 100, 700);
  std::vector<int> fds;
  for (const OpenFile& f : in_order.entries) fds.push_back(f.fd);
  EXPECT_EQ(fds, (std::vector<int>{0, 4, 9}));
  EXPECT_EQ(in_order.entries[0].position, 5u);
  EXPECT_FALSE(in_order.entries[1].position) << "a pipe's position means nothing";
  EXPECT_EQ(in_order.withheld, "");

  const auto cut = list_files(processes, 101, 700);
  EXPECT_EQ(cut.entries.size(), kHoldingsShown);
  EXPECT_EQ(cut.withheld, "halvix shows the first 2,000 of 12,345 open files.");

  // Listening first (a bound UDP socket listens too), then by protocol and port.
  const auto connections = list_connections(processes, 102, 700);
  std::vector<std::optional<int>> order;
  for (const Connection& c : connections.entries) order.push_back(c.fd);
  EXPECT_EQ(order, (std::vector<std::optional<int>>{4, 3, 5, 8, 7, 6}));
  EXPECT_EQ(list_connections(processes, 103, 700).withheld,
            "halvix shows 2,000 of 2,001 connections, the listening ones first.");

  const auto maps = list_memory_maps(processes, 104, 700);
  ASSERT_EQ(maps.entries.size(), kHoldingsShown);
  EXPECT_EQ(maps.entries.front().resident, kHoldingsShown + 1);  // largest first
  EXPECT_EQ(maps.entries.back().resident, 2u);                   // the two smallest left out
  EXPECT_EQ(maps.withheld, "halvix shows the 2,000 largest of 2,002 memory maps.");
}

TEST(LinuxProcessEnd, EndAndForceEndReachTheChildAsSigtermAndSigkill) {
  const auto processes = make_processes();
  for (const auto& [mode, signal] : {std::pair{Mode::end, SIGTERM}, {Mode::force, SIGKILL}}) {
    const pid_t child = start_child();
    const Outcome outcome =
        end_process(*processes, {static_cast<std::uint32_t>(child), start_time_of(child), mode});
    EXPECT_TRUE(outcome.done) << outcome.refusal;
    EXPECT_EQ(ended_by(child), signal);
  }
}

TEST(LinuxProcessEnd, AnotherStartTimeOrAnEndedProcessIsRefusedAndNothingIsSent) {
  const auto processes = make_processes();
  const pid_t child = start_child();
  const auto pid = static_cast<std::uint32_t>(child);
  const std::uint64_t start = start_time_of(child);
  for (const std::uint64_t other : {start + 1, start - 1, std::uint64_t{0}}) {
    const Outcome outcome = end_process(*processes, {pid, other, Mode::force});
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.refusal, message::kEnded);
  }
  EXPECT_EQ(ended_by(child, std::chrono::milliseconds(50)), -1) << "a refused request ended it";

  stop(child);  // reaped: its pid names nothing now (or, rarely, a newer process)
  const Outcome gone = end_process(*processes, {pid, start, Mode::force});
  EXPECT_EQ(gone.refusal, message::kEnded);
}

TEST(LinuxProcessEnd, HeldProcessReadsItsOwnFactsAndSeesItsEnd) {
  const auto processes = make_processes();
  const pid_t child = start_child();
  Opened opened = processes->open(static_cast<std::uint32_t>(child));
  ASSERT_NE(opened.held, nullptr);
  const auto facts = opened.held->facts();
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->start_time, start_time_of(child));
  EXPECT_EQ(facts->owner, Owner::same_user);
  // A child of this test: its lineage is its own name (this program's, inherited by fork).
  ASSERT_EQ(facts->lineage.size(), 1u);
  EXPECT_FALSE(processes->is_web_view_name(facts->lineage[0]));

  stop(child);
  // The handles stay on the process that was opened: once it is gone they say so.
  EXPECT_FALSE(opened.held->facts());
  EXPECT_EQ(opened.held->send(Mode::force), Sent::gone);
}

TEST(LinuxProcessEnd, KernelThreadsAreRefused) {
  // The oldest kernel thread this system shows (kthreadd, which never ends; a container may show
  // none).
  std::vector<std::uint32_t> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") == std::string::npos) pids.push_back(std::stoul(name));
  }
  std::sort(pids.begin(), pids.end());
  for (const std::uint32_t pid : pids) {
    const std::string flags = stat_field(static_cast<pid_t>(pid), 9);
    if (flags.empty()) continue;                           // ended meanwhile
    if ((std::stoull(flags) & 0x00200000) == 0) continue;  // PF_KTHREAD
    const Outcome outcome =
        end_process(*make_processes(), {pid, start_time_of(static_cast<pid_t>(pid)), Mode::force});
    EXPECT_EQ(outcome.refusal, message::kKernel) << "pid " << pid;
    return;
  }
  GTEST_SKIP() << "no kernel thread in view";
}

TEST(LinuxProcessEnd, AZombieIsRefusedButNotAProcessWhoseFirstThreadEnded) {
  const auto processes = make_processes();
  const pid_t zombie = ::fork();
  if (zombie == 0) ::_exit(0);
  ASSERT_EQ(state_of(zombie, 'Z'), 'Z');
  Outcome outcome = end_process(
      *processes, {static_cast<std::uint32_t>(zombie), start_time_of(zombie), Mode::force});
  EXPECT_FALSE(outcome.done);
  EXPECT_EQ(outcome.refusal, message::kZombie);
  ::waitpid(zombie, nullptr, 0);

  // Its stat reads 'Z' as well, and it runs on in its other thread: it is ended like any other.
  const pid_t leaderless = ::fork();
  if (leaderless == 0) {
    std::thread([] {
      for (;;) ::pause();
    }).detach();
    ::syscall(SYS_exit, 0);  // this thread alone, without unwinding into the test's frames
  }
  ASSERT_EQ(state_of(leaderless, 'Z'), 'Z');
  outcome = end_process(
      *processes, {static_cast<std::uint32_t>(leaderless), start_time_of(leaderless), Mode::end});
  EXPECT_TRUE(outcome.done) << outcome.refusal;
  EXPECT_EQ(ended_by(leaderless), SIGTERM);
}

// Its first thread took the program's files with it (its command line reads empty, its exe
// link fails): the details come from the thread that runs on, as for any live process.
TEST(LinuxProcessEnd, AProcessWhoseFirstThreadEndedHasItsDetailsRead) {
  const auto processes = make_processes();
  const pid_t leaderless = ::fork();
  if (leaderless == 0) {
    std::thread([] {
      for (;;) ::pause();
    }).detach();
    ::syscall(SYS_exit, 0);
  }
  ASSERT_EQ(state_of(leaderless, 'Z'), 'Z');
  const Described d = describe_process(*processes, static_cast<std::uint32_t>(leaderless),
                                       start_time_of(leaderless));
  stop(leaderless);
  ASSERT_TRUE(d.details) << d.refusal;
  ASSERT_TRUE(d.details->arguments.value) << d.details->arguments.reason;
  EXPECT_FALSE(d.details->arguments.value->empty());
  EXPECT_EQ(d.details->executable.value, std::filesystem::read_symlink("/proc/self/exe").string())
      << d.details->executable.reason;
  EXPECT_TRUE(d.details->memory_private.value) << d.details->memory_private.reason;
}

TEST(LinuxProcessEnd, AThreadsIdOrANumberBeyondEveryPidNamesNoProcess) {
  const auto processes = make_processes();
  std::promise<pid_t> tid;
  std::promise<void> done;
  std::thread thread([&] {
    tid.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
    done.get_future().wait();
  });
  const auto thread_id = static_cast<std::uint32_t>(tid.get_future().get());
  for (const std::uint32_t pid : {thread_id, 0x80000005u, 0xFFFFFFFFu}) {
    const Outcome outcome = end_process(*processes, {pid, 0, Mode::force});
    EXPECT_FALSE(outcome.done) << pid;
    EXPECT_EQ(outcome.refusal, message::kNotAProcess) << pid;
  }
  done.set_value();
  thread.join();
}

// halvix started in a pid namespace of its own that still sees the machine's /proc (`unshare -p
// -f` alone): the listing numbers processes as the machine does, halvix's own calls as its
// namespace does. In there, a process of the namespace is given the number by which the machine
// lists a process outside it; asking to end the outside one must reach neither. halvix itself must
// still be told by its listed number, and its web view must not be reached.
TEST(LinuxProcessEnd, ANamespaceThatNumbersProcessesOtherwiseThanTheListingIsNotMixedUp) {
  const pid_t outside = start_child();
  const std::uint64_t outside_start = start_time_of(outside);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  constexpr int kSkip = 77;
  const pid_t runner = ::fork();
  if (runner == 0) {
    ::close(report[0]);
    if (::unshare(CLONE_NEWPID) != 0) ::_exit(kSkip);
    const pid_t first = ::fork();  // the namespace's first process, pid 1 in there
    if (first != 0) {
      int status = 0;
      ::waitpid(first, &status, 0);
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    // The namespace's process numbered as the outside one is listed.
    pid_t number = outside;
    clone_args args{};
    args.exit_signal = SIGCHLD;
    args.set_tid = reinterpret_cast<std::uint64_t>(&number);
    args.set_tid_size = 1;
    const long inside = ::syscall(SYS_clone3, &args, sizeof args);
    if (inside == 0) {
      for (;;) ::pause();
    }
    if (inside < 0) ::_exit(kSkip);
    // A web view process of ours, which says how the listing numbers it.
    int listed[2];
    if (::pipe(listed) != 0) ::_exit(1);
    const pid_t web_view = ::fork();
    if (web_view == 0) {
      ::prctl(PR_SET_NAME, "WebKitWebProcess");
      char self[16] = {};
      if (::readlink("/proc/self", self, sizeof self - 1) < 0) ::_exit(1);
      if (::write(listed[1], self, sizeof self) != sizeof self) ::_exit(1);
      for (;;) ::pause();
    }
    char web_view_listed[16] = {};
    if (::read(listed[0], web_view_listed, sizeof web_view_listed) != sizeof web_view_listed)
      ::_exit(1);
    char self[16] = {};
    if (::readlink("/proc/self", self, sizeof self - 1) < 0) ::_exit(1);

    const auto processes = make_processes();
    std::string lines;
    const auto ask = [&](pid_t pid, std::uint64_t start) {
      const Outcome outcome =
          end_process(*processes, {static_cast<std::uint32_t>(pid), start, Mode::force});
      lines += (outcome.done ? std::string("done") : outcome.refusal) + "\n";
    };
    ask(outside, outside_start);
    const pid_t own = std::stoi(self), view = std::stoi(web_view_listed);
    ask(own, start_time_of(own));
    ask(view, start_time_of(view));
    ::usleep(50 * 1000);
    for (const pid_t child : {static_cast<pid_t>(inside), web_view})
      lines += ::waitpid(child, nullptr, WNOHANG) == 0 ? "running\n" : "ended\n";
    if (::write(report[1], lines.data(), lines.size()) != static_cast<ssize_t>(lines.size()))
      ::_exit(1);
    ::_exit(0);  // the namespace ends with its first process, and the others with it
  }
  ::close(report[1]);
  std::string lines;
  char buf[512];
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) lines.append(buf, n);
  ::close(report[0]);
  int status = 0;
  ::waitpid(runner, &status, 0);
  const bool outside_alive = ended_by(outside, std::chrono::milliseconds(50)) == -1;
  stop(outside);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSkip)
    GTEST_SKIP() << "a pid namespace with a chosen pid needs root and Linux 5.5";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The web view is never opened: in there its listed number names another process, or none.
  const std::string other(message::kOtherNamespace);
  EXPECT_EQ(lines,
            other + "\n" + std::string(message::kItself) + "\n" + other + "\nrunning\nrunning\n");
  EXPECT_TRUE(outside_alive);
}

// The table, the details and the check name one owner, the user the process acts as: here
// another user's, though its real user is ours (and the folder of such a process is root's), as
// a set-user-id program runs. The details name who started it beside it, and the refusal says so.
TEST(LinuxProcessEnd, OneOwnerForTheTableTheDetailsAndTheCheck) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  const pid_t child = start_child(65534, true);
  const auto pid = static_cast<std::uint32_t>(child);
  const std::string nobody =
      sysinfo::linux_accounts::account_name(65534).value_or(std::string("65534"));
  const std::string me =
      sysinfo::linux_accounts::account_name(::getuid()).value_or(std::to_string(::getuid()));
  sysinfo::FirstRefreshed<sysinfo::LinuxSystem> machine;
  const auto& listing = machine.processes();
  const auto shown = std::find_if(listing.begin(), listing.end(),
                                  [&](const sysinfo::Process& p) { return p.pid == pid; });
  ASSERT_NE(shown, listing.end());
  EXPECT_EQ(shown->owner, nobody);
  const auto processes = make_processes();
  const Described described = describe_process(*processes, pid, shown->start_time);
  ASSERT_TRUE(described.details) << described.refusal;
  EXPECT_EQ(described.details->user.value, nobody);
  EXPECT_EQ(described.details->started_by, me);
  const Outcome outcome = end_process(*processes, {pid, shown->start_time, Mode::force});
  EXPECT_FALSE(outcome.done);
  EXPECT_EQ(outcome.refusal, message::kStartedByUser);
  EXPECT_EQ(ended_by(child, std::chrono::milliseconds(50)), -1);
  stop(child);
}

TEST(LinuxProcessEnd, AnotherUsersProcessIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
  const auto processes = make_processes();
  const pid_t child = start_child(65534);  // nobody
  const Outcome outcome = end_process(
      *processes, {static_cast<std::uint32_t>(child), start_time_of(child), Mode::force});
  EXPECT_FALSE(outcome.done);
  EXPECT_EQ(outcome.refusal, message::kOtherUser);
  EXPECT_EQ(ended_by(child, std::chrono::milliseconds(50)), -1);
  stop(child);
}

// The details of a real child, read from its own files: each argument exactly as given, its
// program, its user and when it started; once it has ended, or by another start time, none.
TEST(LinuxProcessDetails, AChildIsDescribedAsItWasStartedAndNotOnceItHasEnded) {
  // A shell that waits for a line that never comes (no child of its own to leave behind), with
  // arguments that it keeps but does not use.
  const std::vector<std::string> arguments = {"sh",
                                              "-c",
                                              "read line",
                                              "waiter",
                                              "two words",
                                              "say \"hi\"",
                                              "\xc3\xa9t\xc3\xa9 \xe2\x9c\x93",
                                              ""};
  const auto before = std::chrono::system_clock::now();
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(input[0], 0);
    ::close(input[0]);
    ::close(input[1]);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv("/bin/sh", argv.data());
    ::_exit(127);
  }
  ::close(input[0]);
  // Described once the shell waits for its line: its exec is done (the program's link changes
  // before its arguments are in place) and its libraries are mapped.
  const std::string exe = std::filesystem::canonical("/bin/sh");
  std::string expected;
  for (const std::string& a : arguments) expected += a + '\0';
  for (int i = 0; i < 500; ++i) {
    std::ifstream in("/proc/" + std::to_string(child) + "/cmdline");
    if (std::string(std::istreambuf_iterator<char>(in), {}) == expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(state_of(child, 'S'), 'S');  // in its read, after the loader's work
  const auto processes = make_processes();
  const auto pid = static_cast<std::uint32_t>(child);
  const std::uint64_t start = start_time_of(child);
  const Described d = describe_process(*processes, pid, start);
  ASSERT_TRUE(d.details) << d.refusal;
  EXPECT_EQ(d.details->arguments.value, arguments);
  EXPECT_EQ(d.details->executable.value, exe);
  const passwd* me = ::getpwuid(::getuid());
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(d.details->user.value, std::string(me->pw_name));
  EXPECT_EQ(d.details->ppid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(d.details->threads, 1u);
  EXPECT_EQ(d.details->priority.value, std::to_string(::getpriority(PRIO_PROCESS, 0)));
  // Clock ticks after boot are whole hundredths: the start lies within a tick of the fork.
  const auto ms = [](auto t) {
    return static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
  };
  const auto started = static_cast<std::int64_t>(d.details->started_at);
  EXPECT_GE(started, ms(before) - 1000);
  EXPECT_LE(started, ms(std::chrono::system_clock::now()) + 1000);
  if (std::filesystem::exists("/proc/self/smaps_rollup")) {
    EXPECT_GT(d.details->memory_private.value.value_or(0), 0u);
    EXPECT_GT(d.details->memory_shared.value.value_or(0), 0u);
  }

  EXPECT_FALSE(describe_process(*processes, pid, start + 1).details);
  stop(child);
  ::close(input[1]);
  const Described gone = describe_process(*processes, pid, start);
  EXPECT_FALSE(gone.details);
  EXPECT_EQ(gone.refusal, message::kEnded);
}

TEST(LinuxProcessDetails, AKernelThreadSaysWhyItHasNoCommandLineOrProgram) {
  const auto processes = make_processes();
  const std::string stat = [] {
    std::ifstream in("/proc/2/stat");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  if (stat.find("(kthreadd)") == std::string::npos) GTEST_SKIP() << "no kernel thread shown";
  const Described d = describe_process(*processes, 2, start_time_of(2));
  ASSERT_TRUE(d.details) << d.refusal;
  EXPECT_FALSE(d.details->arguments.value);
  EXPECT_EQ(d.details->arguments.reason, "a thread of the kernel has no command line");
  EXPECT_FALSE(d.details->executable.value);
  EXPECT_FALSE(d.details->executable.reason.empty());
  EXPECT_EQ(d.details->user.value, "root");
}

// A reader that tells no totals (Windows splits one text) has its arguments counted, and cut to
// the same bound as every other.
TEST(DescribeChecks, EverySystemsCommandLineIsBoundedAndCounted) {
  const struct {
    std::size_t given;
    std::uint64_t told;  // the reader's own total; 0 when it tells none
    std::size_t kept;
    std::uint64_t total;
    bool cut;
  } cases[] = {
      {3, 0, 3, 3, false},
      {kCommandLineArguments, 0, kCommandLineArguments, kCommandLineArguments, false},
      {kCommandLineArguments + 1, 0, kCommandLineArguments, kCommandLineArguments + 1, true},
      {10, 100'000, 10, 100'000, true},  // the reader's own count stands
  };
  for (const auto& c : cases) {
    FakeProcesses processes;
    FakeProcess p{mine(700)};
    p.details->arguments.value = std::vector<std::string>(c.given, "a");
    p.details->arguments_total = c.told;
    processes.table = {{300, p}};
    const Described d = describe_process(processes, 300, 700);
    ASSERT_TRUE(d.details) << c.given;
    EXPECT_EQ(d.details->arguments.value->size(), c.kept) << c.given;
    EXPECT_EQ(d.details->arguments_total, c.total) << c.given;
    EXPECT_EQ(d.details->arguments_cut, c.cut) << c.given;
  }
}

// What reaches the cutter in pieces, as the reads give it; the bounds here are 8 bytes and 3
// arguments.
TEST(CommandLineCutter, KeepsTheStartAndCountsTheWhole) {
  using V = std::vector<std::string>;
  const struct {
    const char* what;
    std::vector<std::string_view> pieces;
    V arguments;
    std::uint64_t total, bytes;
    bool cut;
  } cases[] = {
      {"all of it", {std::string_view("sh\0-c\0", 6)}, V{"sh", "-c"}, 2, 6, false},
      {"empty arguments", {std::string_view("a\0\0\0", 4)}, V{"a", "", ""}, 3, 4, false},
      {"a title without its NUL", {"title"}, V{"title"}, 1, 5, false},
      {"nothing", {}, V{}, 0, 0, false},
      {"more arguments than the bound",
       {std::string_view("a\0b\0", 4), std::string_view("c\0d\0", 4)},
       V{"a", "b", "c"},
       4,
       8,
       true},
      {"more bytes than the bound, the last argument cut short",
       {std::string_view("abc\0def", 7), std::string_view("ghij\0", 5)},
       V{"abc", "defg"},
       2,
       12,
       true},
      {"counted past the bound in every piece",
       {std::string_view("abcdefg\0", 8), std::string_view("\0\0\0\0", 4), "x"},
       V{"abcdefg"},
       6,
       13,
       true},
  };
  for (const auto& c : cases) {
    CommandLineCutter cutter(8, 3);
    for (const auto piece : c.pieces) cutter.feed(piece);
    const CommandLine line = cutter.finish();
    EXPECT_EQ(line.arguments, c.arguments) << c.what;
    EXPECT_EQ(line.total, c.total) << c.what;
    EXPECT_EQ(line.bytes, c.bytes) << c.what;
    EXPECT_EQ(line.cut, c.cut) << c.what;
  }
}

// Whether a forked child has run its program and waits in it: its program is no longer this
// test's, and it sleeps. false when it ended instead.
bool settle_after_exec(pid_t child) {
  const auto own = std::filesystem::read_symlink("/proc/self/exe");
  const auto exe = "/proc/" + std::to_string(child) + "/exe";
  std::error_code error;
  for (int i = 0; i < 1000 && std::filesystem::read_symlink(exe, error) == own; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return state_of(child, 'S') == 'S';
}

// A shell started with `arguments`, described once it waits for its line; stopped by the caller.
struct Waiter {
  pid_t pid = -1;
  int input = -1;
};
Waiter start_waiter(const std::vector<std::string>& arguments, const char* program = "/bin/sh") {
  int input[2];
  if (::pipe(input) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(input[0], 0);
    ::close(input[0]);
    ::close(input[1]);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    ::_exit(127);
  }
  ::close(input[0]);
  settle_after_exec(child);
  return {child, input[1]};
}
void stop(const Waiter& w) {
  stop(w.pid);
  ::close(w.input);
}

// 100,000 empty arguments: the details hold the bound's worth and say how many there are.
TEST(LinuxProcessDetails, AHugeCommandLineIsReadUpToItsBoundAndCounted) {
  std::vector<std::string> arguments = {"sh", "-c", "read line"};
  arguments.resize(100'003);
  const Waiter w = start_waiter(arguments);
  ASSERT_GT(w.pid, 0);
  const auto processes = make_processes();
  const Described d =
      describe_process(*processes, static_cast<std::uint32_t>(w.pid), start_time_of(w.pid));
  stop(w);
  ASSERT_TRUE(d.details) << d.refusal;
  ASSERT_TRUE(d.details->arguments.value);
  EXPECT_EQ(d.details->arguments.value->size(), kCommandLineArguments);
  EXPECT_EQ((*d.details->arguments.value)[2], "read line");
  EXPECT_EQ(d.details->arguments_total, 100'003u);
  EXPECT_EQ(d.details->command_line_bytes, 3u + 3u + 10u + 100'000u);
  EXPECT_TRUE(d.details->arguments_cut);
}

// A program file removed while it runs: its path is said deleted, without the kernel's mark.
TEST(LinuxProcessDetails, ADeletedProgramIsSaidDeleted) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("halvix-deleted-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto program = folder / "waiter";
  std::filesystem::copy_file(std::filesystem::canonical("/bin/sh"), program,
                             std::filesystem::copy_options::overwrite_existing);
  const Waiter w = start_waiter({"waiter", "-c", "read line"}, program.c_str());
  std::filesystem::remove_all(folder);
  ASSERT_GT(w.pid, 0);
  const auto processes = make_processes();
  const Described d =
      describe_process(*processes, static_cast<std::uint32_t>(w.pid), start_time_of(w.pid));
  stop(w);
  ASSERT_TRUE(d.details) << d.refusal;
  EXPECT_EQ(d.details->executable.value, program.string());
  EXPECT_EQ(d.details->executable_note, "deleted");
}

// A program bind-mounted, in a set of mounts of its own, over a file that halvix sees otherwise:
// its path names another file here.
TEST(LinuxProcessDetails, AProgramInAnotherMountNamespaceIsSaidToBeThere) {
  if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
  const auto folder =
      std::filesystem::temp_directory_path() / ("halvix-mounts-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto decoy = folder / "passwd";
  std::ofstream(decoy) << "#!/bin/false\n";
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(input[0], 0);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
      ::_exit(3);
    if (::mount("/bin/sh", decoy.c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(4);
    ::execl(decoy.c_str(), "passwd", "-c", "read line", nullptr);
    ::_exit(127);
  }
  ::close(input[0]);
  if (!settle_after_exec(child)) {
    stop(child);
    ::close(input[1]);
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << "no mount namespace could be made here";
  }
  const auto processes = make_processes();
  const Described d =
      describe_process(*processes, static_cast<std::uint32_t>(child), start_time_of(child));
  stop(child);
  ::close(input[1]);
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(d.details) << d.refusal;
  EXPECT_EQ(d.details->executable.value, decoy.string());
  EXPECT_EQ(d.details->executable_note, "in another mount namespace");
  // halvix's own program is in halvix's set of mounts.
  const Described own = describe_process(*processes, ::getpid(), start_time_of(::getpid()));
  ASSERT_TRUE(own.details) << own.refusal;
  EXPECT_EQ(own.details->executable_note, "");
}

// A process that runs one program after the other without end: every answer pairs a command line
// with its own program, or says that it changed while read. It execs far faster than any real
// program, so a read may land between a new program and its arguments on each of its tries: a
// few in 400 may say it has no command line (a single read said so about 60 times).
TEST(LinuxProcessDetails, AcrossExecsTheCommandLineAndTheProgramAgree) {
  const std::string loop = R"(exec /usr/bin/env /bin/sh -c "$0" "$0")";
  if (!std::filesystem::exists("/usr/bin/env")) GTEST_SKIP() << "no /usr/bin/env";
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sh", "/bin/sh", "-c", loop.c_str(), loop.c_str(), nullptr);
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto processes = make_processes();
  const auto pid = static_cast<std::uint32_t>(child);
  const std::uint64_t start = start_time_of(child);
  const std::string env = std::filesystem::canonical("/usr/bin/env");
  const std::string sh = std::filesystem::canonical("/bin/sh");
  int mixed = 0, without = 0, changed = 0;
  for (int i = 0; i < 400; ++i) {
    const Described d = describe_process(*processes, pid, start);
    ASSERT_TRUE(d.details) << d.refusal;
    const auto& args = d.details->arguments;
    const auto& exe = d.details->executable;
    if (args.reason == message::kChanged && exe.reason == message::kChanged) {
      ++changed;
      continue;
    }
    if (!args.value) {
      ++without;
      continue;
    }
    const std::string& first = args.value->front();
    const std::string expected = first == "/usr/bin/env" ? env : first == "/bin/sh" ? sh : "?";
    if (exe.value != expected) ++mixed;
  }
  stop(child);
  EXPECT_EQ(mixed, 0) << "answers pairing one program's command line with another's file";
  EXPECT_LE(without, 4) << "answers without a command line";
  RecordProperty("changed_while_read", changed);
}

// --- the other actions, on real children --------------------------------------------------

// A child that keeps a processor busy, with a second thread that sleeps: a nice value is kept
// per thread, so a priority set on the first thread alone would show on the second.
pid_t start_burner() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::thread([] {
      for (;;) ::pause();
    }).detach();
    volatile std::uint64_t n = 0;
    for (;;) n = n + 1;
  }
  for (int i = 0; i < 500 && stat_field(pid, 20) != "2"; ++i)  // both threads running
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return pid;
}

// Processor time the process used so far, in clock ticks (user plus system).
std::uint64_t ticks_of(pid_t pid) {
  return std::stoull(stat_field(pid, 14)) + std::stoull(stat_field(pid, 15));
}

// The nice value of each thread of the process, from /proc.
std::vector<int> nice_of_threads(pid_t pid) {
  std::vector<int> nice;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream in(task.path() / "stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 19; ++i) fields >> field;
    nice.push_back(std::stoi(field));
  }
  return nice;
}

TEST(LinuxProcessActions, AStoppedProcessUsesNoProcessorTimeUntilItContinues) {
  const auto processes = make_processes();
  const pid_t child = start_burner();
  const Request seen{static_cast<std::uint32_t>(child), start_time_of(child), Mode::stop};
  const Outcome stopped = end_process(*processes, seen);
  ASSERT_TRUE(stopped.done) << stopped.refusal;
  EXPECT_EQ(state_of(child, 'T'), 'T');
  const std::uint64_t before = ticks_of(child);
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_EQ(ticks_of(child), before) << "a stopped process ran";

  const Outcome resumed = end_process(*processes, {seen.pid, seen.start_time, Mode::resume});
  ASSERT_TRUE(resumed.done) << resumed.refusal;
  EXPECT_EQ(state_of(child, 'R'), 'R');
  for (int i = 0; i < 500 && ticks_of(child) == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(ticks_of(child), before) << "it did not run on";
  stop(child);
}

TEST(LinuxProcessActions, EachChosenSignalReachesTheChildAsItself) {
  const auto processes = make_processes();
  for (const auto& [mode, signal] : {std::pair{Mode::interrupt, SIGINT},
                                     {Mode::hangup, SIGHUP},
                                     {Mode::quit, SIGQUIT},
                                     {Mode::user1, SIGUSR1},
                                     {Mode::user2, SIGUSR2}}) {
    const pid_t child = start_child();
    // Its core dump, were SIGQUIT to write one, is no part of the test.
    const Outcome outcome =
        end_process(*processes, {static_cast<std::uint32_t>(child), start_time_of(child), mode});
    EXPECT_TRUE(outcome.done) << outcome.refusal;
    EXPECT_EQ(ended_by(child), signal);
  }
}

TEST(LinuxProcessActions, APriorityLoweredIsReadBackForEveryThreadAndNeverRaised) {
  const auto processes = make_processes();
  const pid_t child = start_burner();
  const auto pid = static_cast<std::uint32_t>(child);
  const std::uint64_t start = start_time_of(child);
  const Outcome lowered = set_priority(*processes, {pid, start, 10});
  ASSERT_TRUE(lowered.done) << lowered.refusal;
  EXPECT_EQ(nice_of_threads(child), (std::vector<int>{10, 10}));

  // Back up to normal is a raise, which halvix never does, even where it could (as root).
  const Outcome raised = set_priority(*processes, {pid, start, kNormalPriority});
  EXPECT_FALSE(raised.done);
  EXPECT_EQ(raised.refusal, message::kRaise);
  EXPECT_EQ(nice_of_threads(child), (std::vector<int>{10, 10}));

  EXPECT_TRUE(set_priority(*processes, {pid, start, kLowestPriority}).done);
  EXPECT_EQ(nice_of_threads(child), (std::vector<int>{19, 19}));
  stop(child);
}

TEST(LinuxProcessActions, AnotherUsersProcessIsRefusedEveryAction) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
  const auto processes = make_processes();
  const pid_t child = start_child(65534);  // nobody
  const auto pid = static_cast<std::uint32_t>(child);
  const std::uint64_t start = start_time_of(child);
  for (const Mode mode : {Mode::stop, Mode::resume, Mode::interrupt, Mode::hangup, Mode::quit,
                          Mode::user1, Mode::user2}) {
    const Outcome outcome = end_process(*processes, {pid, start, mode});
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.refusal, act_message::kOtherUser);
  }
  const Outcome priority = set_priority(*processes, {pid, start, kLowestPriority});
  EXPECT_EQ(priority.refusal, act_message::kOtherUser);
  EXPECT_EQ(stat_field(child, 3), "S") << "it was stopped";
  EXPECT_EQ(stat_field(child, 19), "0") << "its priority changed";
  EXPECT_EQ(ended_by(child, std::chrono::milliseconds(50)), -1);
  stop(child);
}

}  // namespace
}  // namespace halvix::process_end
