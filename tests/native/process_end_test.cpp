// The checks in front of ending a process, against a table of made-up processes; then the Linux
// Processes against real children of this test.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "process_end/process_end.hpp"

namespace halvix::process_end {
namespace {

constexpr std::uint32_t kOwnPid = 4000;

struct FakeProcess {
  std::optional<Facts> facts;  // nullopt: ends between the open and the reading of its facts
  OpenFailure open = OpenFailure::none;
  Sent sent = Sent::sent;
};

// Processes whose answers the table gives; records every request that reached a process.
class FakeProcesses final : public Processes {
 public:
  std::map<std::uint32_t, FakeProcess> table;
  std::vector<std::pair<std::uint32_t, Mode>> delivered;
  std::vector<std::uint32_t> opened;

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
    Sent send(Mode mode) override {
      if (process_.sent == Sent::sent) owner_.delivered.emplace_back(pid_, mode);
      return process_.sent;
    }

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

// --- the Linux Processes, on real children ---------------------------------------------------

std::uint64_t start_time_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  return std::stoull(field);
}

// A child that waits to be ended, as `uid` when given (the test must then be root).
pid_t start_child(std::optional<uid_t> uid = std::nullopt) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (uid && ::setresuid(*uid, *uid, *uid) != 0) ::_exit(3);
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
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.rfind(')') == std::string::npos) continue;  // ended meanwhile
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 9; ++i) fields >> field;
    if ((std::stoull(field) & 0x00200000) == 0) continue;  // PF_KTHREAD
    const Outcome outcome =
        end_process(*make_processes(), {pid, start_time_of(static_cast<pid_t>(pid)), Mode::force});
    EXPECT_EQ(outcome.refusal, message::kKernel) << "pid " << pid;
    return;
  }
  GTEST_SKIP() << "no kernel thread in view";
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

}  // namespace
}  // namespace halvix::process_end
