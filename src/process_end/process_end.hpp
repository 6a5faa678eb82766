// Ending a process that the user picked in the process table. The checks that decide whether a
// request may be carried out are the same on every system and live here; each system supplies a
// small Processes implementation (linux/, windows/) that holds the process by a handle that cannot
// pass to another process in between, reads its facts through that handle and sends the request.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process_end/holdings.hpp"

namespace halvix::process_end {

enum class Mode {
  end,     // ask it to stop: SIGTERM; on Windows WM_CLOSE to its windows, else termination
  force,   // at once: SIGKILL; TerminateProcess
  stop,    // pause it: SIGSTOP; NtSuspendProcess
  resume,  // let a stopped one run on: SIGCONT; NtResumeProcess
  // The other signals a user may choose by name (Linux only; Windows has none of them).
  interrupt,  // SIGINT
  hangup,     // SIGHUP
  quit,       // SIGQUIT
  user1,      // SIGUSR1
  user2,      // SIGUSR2
};

// The process the user saw: a pid alone may have passed to another process since the sample.
struct Request {
  std::uint32_t pid = 0;
  std::uint64_t start_time = 0;  // as the sampler reported it (sysinfo::Process::start_time)
  Mode mode = Mode::end;
};

enum class Owner { same_user, other_user, unknown };

// What the held process is, read through its handle.
struct Facts {
  std::uint64_t start_time = 0;  // in the sampler's unit
  // Whose process it is, by the user it runs as: the owner the table and the details show.
  Owner owner = Owner::unknown;
  bool kernel = false;  // a thread of the kernel itself, which no signal ends
  // Names of the process and of its parents up to, not including, halvix itself, when it descends
  // from halvix; empty when it does not.
  std::vector<std::string> lineage;
  bool zombie = false;  // it has ended and its parent has not collected it: no signal reaches it
  // Whether the system would let halvix's request reach it, where the system tells beforehand
  // (Linux: the kernel's rule on user ids, which an owner shown as the user's may still fail);
  // elsewhere the request's own answer tells.
  bool permitted = true;
  // The user started it, though it runs as another (a set-user-id program): the refusal says so.
  bool started_by_user = false;
};

enum class Sent { sent, gone, denied, failed, unsupported };

// A priority as Linux counts it, from 0 (normal) to 19 (lowest); Windows's classes are mapped onto
// it (Normal 0, Below normal 10, Idle 19; the higher classes below 0).
inline constexpr int kNormalPriority = 0;
inline constexpr int kLowestPriority = 19;

// A figure that the system may withhold (another user's process, a protected one): its value, or
// why there is none, in words the user reads.
template <typename T>
struct Withheld {
  std::optional<T> value;
  std::string reason;  // empty when value is set
};

// What the details panel shows of one process, read when it is asked for, never per sample.
struct Details {
  std::uint32_t ppid = 0;
  // The command line: each argument as the process was given it (Linux), or as Windows splits
  // its one text (the quoting of the program's own runtime).
  Withheld<std::vector<std::string>> arguments;
  Withheld<std::string> executable;  // the full path of its program
  Withheld<std::string> user;        // the account it runs as (its effective user), by name
  std::uint64_t started_at = 0;      // milliseconds since 1970 (UTC); 0 when unknown
  std::uint32_t threads = 0;
  // Linux: the nice value ("-5", "0", "19"); Windows: the priority class ("Normal", "High").
  Withheld<std::string> priority;
  // Resident memory that only this process maps, and what it shares with others.
  Withheld<std::uint64_t> memory_private;
  Withheld<std::uint64_t> memory_shared;
  // How much command line there is, of which `arguments` holds the start (see command_line.hpp);
  // 0 where the system does not tell.
  std::uint64_t arguments_total = 0;
  std::uint64_t command_line_bytes = 0;
  bool arguments_cut = false;
  // Why `executable` does not name a file that halvix could show ("deleted", "in another mount
  // namespace"); empty when it does.
  std::string executable_note;
  // The account that started it, when that is not the one it runs as (a set-user-id program);
  // none otherwise.
  std::optional<std::string> started_by;
  std::string name;  // its program's name as read with these details: an exec changes it
};

// One process, held open. While it is held its facts and the request concern that process only.
class Held {
 public:
  virtual ~Held() = default;
  // nullopt when the process has ended since it was opened.
  virtual std::optional<Facts> facts() = 0;
  virtual Sent send(Mode mode) = 0;
  // The details of the held process; nullopt when it has ended since it was opened.
  virtual std::optional<Details> details() = 0;
  // Its priority now, on the scale above (below 0: higher than normal); nullopt once it has ended.
  virtual std::optional<int> priority() = 0;
  // Gives it `priority`, from kNormalPriority to kLowestPriority.
  virtual Sent set_priority(int priority) = 0;
  // What it holds (holdings.hpp), read when asked; nullopt once it has ended. The open files up
  // to the first `limit`.
  virtual std::optional<Holding<OpenFile>> files(std::size_t limit) = 0;
  virtual std::optional<Holding<Connection>> connections() = 0;
  virtual std::optional<Holding<MemoryMap>> memory_maps() = 0;
};

enum class OpenFailure {
  none,
  gone,
  denied,
  unsupported,
  not_a_process,  // the number is no process's (a thread's, say)
  // halvix's own processes are numbered otherwise than the listed ones (another pid namespace),
  // and the number names another process, or none, there
  other_namespace,
  // The system hides the process from halvix, though it runs (/proc mounted with hidepid)
  hidden,
};

struct Opened {
  std::unique_ptr<Held> held;  // null exactly when failure is not none
  OpenFailure failure = OpenFailure::none;
};

class Processes {
 public:
  virtual ~Processes() = default;
  virtual std::uint32_t own_pid() const = 0;
  // The names that mark our web view's processes among halvix's descendants (their sandbox
  // helpers included); compared with a process's lineage.
  virtual bool is_web_view_name(std::string_view name) const = 0;
  virtual Opened open(std::uint32_t pid) = 0;
  // Whether the system has signals to send by name (SIGHUP, SIGUSR1...): Linux has, Windows none.
  virtual bool has_signals() const { return true; }
};

// The processes of the system this was built for.
std::unique_ptr<Processes> make_processes();

// The refusals, in words the user reads in the page.
namespace message {
inline constexpr std::string_view kEnded = "the process has ended";
inline constexpr std::string_view kFirstProcess =
    "halvix never ends pid 1, the system's first process";
inline constexpr std::string_view kItself = "halvix does not end itself";
inline constexpr std::string_view kKernel = "this is a thread of the kernel, which cannot be ended";
inline constexpr std::string_view kWebView =
    "this is a process of halvix's own web view; halvix does not end it";
inline constexpr std::string_view kOtherUser =
    "the process belongs to another user; halvix ends only your own processes";
inline constexpr std::string_view kStartedByUser =
    "the process runs as another user, though you started it (a set-user-id program); halvix "
    "ends only processes that run as you";
inline constexpr std::string_view kUnknownOwner =
    "halvix cannot tell whose process this is, so it does not end it";
inline constexpr std::string_view kElevation =
    "ending this process needs elevated rights, and halvix never asks for them";
inline constexpr std::string_view kUnsupported =
    "this system offers no safe way to end a process (Linux 5.3 or newer is needed)";
inline constexpr std::string_view kFailed = "the system did not end the process";
inline constexpr std::string_view kHidden =
    "the system hides this process from halvix (/proc is mounted with hidepid)";
inline constexpr std::string_view kNotAProcess =
    "this number names no process (it may be one of a process's threads)";
inline constexpr std::string_view kZombie =
    "the process has already ended; its parent has not collected it";
inline constexpr std::string_view kOtherNamespace =
    "halvix runs in another pid namespace than the processes it lists, where this number names "
    "another process or none; halvix does not end it";
inline constexpr std::string_view kOtherNamespaceDetails =
    "halvix runs in another pid namespace than the processes it lists, where this number names "
    "another process or none; halvix does not show its details";
// Of a figure read while the process started another program, twice in a row.
inline constexpr std::string_view kChanged =
    "changed while read: the process started another program";
inline constexpr std::string_view kRaise =
    "raising a process's priority needs rights that halvix never asks for; it only lowers one";
inline constexpr std::string_view kNoSuchSignal = "this system has no such signal";
}  // namespace message

// The same refusals for the other actions (stop, continue, a signal, a priority), which end
// nothing: in words that do not say "end".
namespace act_message {
inline constexpr std::string_view kFirstProcess =
    "halvix never acts on pid 1, the system's first process";
inline constexpr std::string_view kItself = "halvix does not act on itself";
inline constexpr std::string_view kKernel =
    "this is a thread of the kernel, which halvix leaves alone";
inline constexpr std::string_view kWebView =
    "this is a process of halvix's own web view; halvix leaves it alone";
inline constexpr std::string_view kOtherUser =
    "the process belongs to another user; halvix acts only on your own processes";
inline constexpr std::string_view kStartedByUser =
    "the process runs as another user, though you started it (a set-user-id program); halvix "
    "acts only on processes that run as you";
inline constexpr std::string_view kUnknownOwner =
    "halvix cannot tell whose process this is, so it leaves it alone";
inline constexpr std::string_view kElevation =
    "this needs elevated rights, and halvix never asks for them";
inline constexpr std::string_view kFailed = "the system did not carry it out";
inline constexpr std::string_view kOtherNamespace =
    "halvix runs in another pid namespace than the processes it lists, where this number names "
    "another process or none; halvix leaves it alone";
}  // namespace act_message

struct Outcome {
  bool done = false;    // the request was delivered to the process the user saw
  std::string refusal;  // why not, when not done
};

// Carries out `request` after every check: never pid 1, never halvix itself or its web view, only
// a process of the same user whose start time is still the one the user saw.
// Every mode goes through the same checks; the modes other than end and force answer with the
// refusals of act_message.
Outcome end_process(Processes& processes, const Request& request);

// The process the user saw, to be given a lower priority.
struct PriorityRequest {
  std::uint32_t pid = 0;
  std::uint64_t start_time = 0;
  int priority = kNormalPriority;  // kNormalPriority to kLowestPriority
};

// Lowers the priority of the process the user saw, after the checks of end_process; a priority
// higher than its present one is refused (kRaise), as is one outside the scale.
Outcome set_priority(Processes& processes, const PriorityRequest& request);

struct Described {
  std::optional<Details> details;  // none when the process the user saw is no longer there
  std::string refusal;             // why not, when none
};

// The details of the process the user saw: `pid` while it still has `start_time`. A pid that
// another process has taken since answers that the process has ended.
Described describe_process(Processes& processes, std::uint32_t pid, std::uint64_t start_time);

}  // namespace halvix::process_end
