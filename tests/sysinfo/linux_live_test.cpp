// The facility on this machine's own /proc.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sysinfo/linux/linux_system.hpp"
#include "sysinfo/linux/proc_file.hpp"
#include "sysinfo/linux/proc_text.hpp"

namespace halvix::sysinfo {
namespace {

const Process* find(const System& s, pid_t pid) {
  for (const Process& p : s.processes())
    if (p.pid == static_cast<std::uint32_t>(pid)) return &p;
  return nullptr;
}

double cpu_seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TEST(LinuxLive, OwnProcessWithFullNameAndMemory) {
  const auto system = make_system();
  const Process* self = find(*system, ::getpid());
  ASSERT_NE(self, nullptr);
  // The test program's name is longer than the kernel keeps, so this also checks the lookup of
  // the full name.
  EXPECT_EQ(self->name, std::filesystem::read_symlink("/proc/self/exe").filename().string());
  EXPECT_GT(self->memory, 1u << 20);
  EXPECT_FALSE(system->processor_usages().empty());
  EXPECT_GT(system->total_memory(), 0u);
  EXPECT_LE(system->available_memory(), system->total_memory());
}

// The endpoint's count of this program's open files, with more of them held than a listing
// reads in one go: the same count whether the kernel tells it or the folder is listed.
TEST(LinuxLive, OwnOpenFilesAreCountedExactly) {
  std::vector<int> extra;
  for (int i = 0; i < 300; ++i) extra.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const auto system = make_system();
  system->refresh({.processes = ProcessDemand::none, .since_boot = true});
  const auto& self = system->readings().since_boot.self;
  // The iterator's own descriptor is in its listing.
  const auto listed = std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                    std::filesystem::directory_iterator()) -
                      1;
  ASSERT_TRUE(self && self->open_files);
  EXPECT_EQ(*self->open_files, static_cast<std::uint64_t>(listed));
  EXPECT_GT(*self->open_files, 300u);
  for (const int fd : extra) ::close(fd);
}

TEST(LinuxLive, BusyChildShowsTheProcessorTimeItUsed) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) {
      asm volatile("" ::: "memory");  // keeps the empty loop from being optimised away
    }
  }
  clockid_t child_clock;
  ASSERT_EQ(clock_getcpuclockid(child, &child_clock), 0);

  const auto system = make_system();
  const auto wall_start = std::chrono::steady_clock::now();
  const double cpu_start = cpu_seconds(child_clock);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  system->refresh({.processes_alone = true});
  const double used = cpu_seconds(child_clock) - cpu_start;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  const Process* p = find(*system, child);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  ASSERT_NE(p, nullptr);
  // The kernel's own account of the child's time is the reference: the share must match it
  // within a few ticks, whatever else the machine is doing. On an idle core it is near 100.
  const double expected = 100.0 * used / wall;
  EXPECT_NEAR(p->cpu, expected, 10.0) << "child used " << used << " s in " << wall << " s";
  // A share near zero would match a child that never ran; a loaded machine still gives it some.
  EXPECT_GT(p->cpu, 5.0f);
  EXPECT_LE(p->cpu, 105.0f);
}

namespace {

constexpr std::size_t kGroupBytes = 200u << 20;

// A thread that holds 200 MB and keeps a processor busy, for a group whose first thread leaves.
void* hold_and_spin(void*) {
  void* block =
      ::mmap(nullptr, kGroupBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) ::_exit(1);
  std::memset(block, 1, kGroupBytes);  // resident, not merely reserved
  for (;;) asm volatile("" ::: "memory");
}

}  // namespace

// A child whose first thread exits while the other runs on: the kernel shows
// its first thread as a zombie; the table shows the group running, with its memory.
TEST(LinuxLive, AGroupWhoseFirstThreadHasExitedShowsWhatItsOtherThreadDoes) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pthread_t spinner;
    if (::pthread_create(&spinner, nullptr, hold_and_spin, nullptr) != 0) ::_exit(1);
    // What pthread_exit ends with, without its unwinding (which the test framework would catch):
    // the first thread alone exits.
    ::syscall(SYS_exit, 0);
  }
  const auto system = make_system();
  // Until its first thread has gone and the memory is held.
  const std::string stat_path = "/proc/" + std::to_string(child) + "/stat";
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const Process* p = nullptr;
  for (; std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    const int proc_fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool read = proc::read_whole(proc_fd, stat_path.c_str() + 1, text);
    ::close(proc_fd);
    const auto stat = read ? proc::parse_process_stat(text) : std::nullopt;
    if (!stat || stat->state != 'Z') continue;
    system->refresh({.processes_alone = true});
    p = find(*system, child);
    if (p != nullptr && p->memory >= kGroupBytes) break;
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p->state, ProcessState::zombie);
  EXPECT_GE(p->memory, kGroupBytes);
}

TEST(LinuxLive, ChildAppearsAfterItStartsAndGoesAfterItEnds) {
  const auto system = make_system();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  EXPECT_EQ(find(*system, child), nullptr);
  system->refresh({.processes_alone = true});
  EXPECT_NE(find(*system, child), nullptr);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  system->refresh({.processes_alone = true});
  EXPECT_EQ(find(*system, child), nullptr);
}

// What the held files rely on: a kept /proc/<pid>/stat read again from its start tells the
// process's state now, and once the process has ended it reads an error, never another's figures.
TEST(LinuxLive, AHeldStatFileFollowsItsProcessAndFailsOnceItHasEnded) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) ::pause();
  }
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(proc, 0);
  const std::string path = std::to_string(child) + "/stat";
  proc::HeldFile file;
  char buf[4096];
  const auto state = [&]() -> std::optional<char> {
    const ssize_t n = file.read(proc, path.c_str(), buf, sizeof buf, true);
    if (n <= 0) return std::nullopt;
    const auto parsed = proc::parse_process_stat({buf, static_cast<std::size_t>(n)});
    return parsed ? std::optional<char>(parsed->state) : std::nullopt;
  };
  // Waits until the kernel shows the child in `want` (a signal takes effect asynchronously).
  const auto shows = [&](char want) {
    for (int i = 0; i < 200; ++i) {
      if (state() == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  EXPECT_TRUE(shows('S'));
  EXPECT_TRUE(file.held());
  ::kill(child, SIGSTOP);
  EXPECT_TRUE(shows('T'));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(state(), std::nullopt);
  EXPECT_FALSE(file.held());
  ::close(proc);
}

}  // namespace
}  // namespace halvix::sysinfo
