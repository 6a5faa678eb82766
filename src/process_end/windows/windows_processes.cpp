// Processes on Windows. A process is held by a handle opened for querying only, which any
// unelevated user gets for their own processes; while it is open the system gives the pid to no
// other process, so the creation time read through it, the owner of its token and a terminating
// handle opened later by pid all concern that same process. halvix asks for no privilege.
#include "sysinfo/windows/win32.hpp"
// clang-format off
#include <tlhelp32.h>
#include <psapi.h>
#include <shellapi.h>
#include <winternl.h>
// clang-format on

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "process_end/process_end.hpp"
#include "process_end/windows/connections.hpp"
#include "sysinfo/windows/account_names.hpp"
#include "sysinfo/windows/process_facts.hpp"
#include "sysinfo/windows/process_owner.hpp"
#include "text/utf16.hpp"

namespace halvix::process_end {
namespace {

constexpr int kLineageLimit = 64;
constexpr UINT kExitCode = 1;  // what a terminated process reports

class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  ~Handle() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

std::uint64_t creation_of(HANDLE process) {
  FILETIME creation{}, exit{}, kernel{}, user{};
  if (!GetProcessTimes(process, &creation, &exit, &kernel, &user)) return 0;
  return (std::uint64_t{creation.dwHighDateTime} << 32) | creation.dwLowDateTime;
}

struct Entry {
  DWORD parent;
  std::string name;  // UTF-8
  DWORD threads;
};

std::unordered_map<DWORD, Entry> process_table() {
  std::unordered_map<DWORD, Entry> table;
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return table;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    const std::u16string_view name(reinterpret_cast<const char16_t*>(entry.szExeFile),
                                   wcsnlen(entry.szExeFile, MAX_PATH));
    table.emplace(entry.th32ProcessID,
                  Entry{entry.th32ParentProcessID, text::utf16_to_utf8(name), entry.cntThreads});
  }
  return table;
}

struct WindowSearch {
  DWORD pid;
  std::vector<HWND> windows;
};

BOOL CALLBACK collect_window(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // Only the windows a person could close: visible, and not owned by another window.
  if (owner == search->pid && IsWindowVisible(window) && GetWindow(window, GW_OWNER) == nullptr)
    search->windows.push_back(window);
  return TRUE;
}

constexpr std::string_view kDenied =
    "Windows shows this only to the process's own user, or to an administrator";
constexpr std::string_view kNotTold = "this version of Windows does not tell";

std::string utf8(const wchar_t* text, std::size_t length) {
  return text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

std::string_view why_not() { return GetLastError() == ERROR_ACCESS_DENIED ? kDenied : kNotTold; }

using QueryProcess = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

QueryProcess query_process() {
  static const auto query = reinterpret_cast<QueryProcess>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  return query;
}

// The command line from the process's own parameters block, where the system has no query for
// it (Wine, say): read from its memory through a second handle, which names the same process
// while the held one keeps its pid from passing to another.
std::optional<std::wstring> command_line_from_memory(DWORD pid, std::string_view& reason) {
  const QueryProcess query = query_process();
  Handle reader(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!reader || query == nullptr) {
    reason = why_not();
    return std::nullopt;
  }
  PROCESS_BASIC_INFORMATION basic{};
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS parameters{};
  SIZE_T read = 0;
  if (query(reader.get(), ProcessBasicInformation, &basic, sizeof basic, nullptr) < 0 ||
      !ReadProcessMemory(reader.get(), basic.PebBaseAddress, &peb, sizeof peb, &read) ||
      !ReadProcessMemory(reader.get(), peb.ProcessParameters, &parameters, sizeof parameters,
                         &read)) {
    reason = why_not();
    return std::nullopt;
  }
  std::wstring line(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
  if (!line.empty() && !ReadProcessMemory(reader.get(), parameters.CommandLine.Buffer, line.data(),
                                          line.size() * sizeof(wchar_t), &read)) {
    reason = why_not();
    return std::nullopt;
  }
  return line;
}

// The command line that the process was started with, as one text; none where the system
// refuses it.
std::optional<std::wstring> command_line(HANDLE process, DWORD pid, std::string_view& reason) {
  constexpr ULONG kProcessCommandLineInformation = 60;  // Windows 8.1 and later
  constexpr LONG kInvalidInfoClass = static_cast<LONG>(0xC0000003);
  const QueryProcess query = query_process();
  reason = kNotTold;
  if (query == nullptr) return std::nullopt;
  ULONG length = 0;
  if (query(process, kProcessCommandLineInformation, nullptr, 0, &length) == kInvalidInfoClass)
    return command_line_from_memory(pid, reason);
  if (length < sizeof(UNICODE_STRING) || length > (64u << 20)) return std::nullopt;
  // Words of 8 bytes keep the UNICODE_STRING at its head aligned.
  std::vector<std::uint64_t> buffer(length / sizeof(std::uint64_t) + 1);
  const LONG status = query(process, kProcessCommandLineInformation, buffer.data(),
                            static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t)), &length);
  if (status < 0) {
    if (static_cast<unsigned long>(status) == 0xC0000022ul) reason = kDenied;  // ACCESS_DENIED
    return std::nullopt;
  }
  const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  const auto* begin = reinterpret_cast<const unsigned char*>(buffer.data());
  const auto* data = reinterpret_cast<const unsigned char*>(text->Buffer);
  if (text->Length == 0) return std::wstring();
  // The text lies inside the answer; anything pointing elsewhere is not trusted.
  if (text->Buffer == nullptr || data < begin ||
      data + text->Length > begin + buffer.size() * sizeof(std::uint64_t))
    return std::nullopt;
  return std::wstring(text->Buffer, text->Length / sizeof(wchar_t));
}

// The arguments of a command line, split as the C runtime of most programs splits it.
std::vector<std::string> split_command_line(const std::wstring& line) {
  std::vector<std::string> arguments;
  if (line.empty()) return arguments;
  int count = 0;
  LPWSTR* parts = CommandLineToArgvW(line.c_str(), &count);
  if (parts == nullptr) return {utf8(line.data(), line.size())};
  for (int i = 0; i < count; ++i) arguments.push_back(utf8(parts[i], wcslen(parts[i])));
  LocalFree(parts);
  return arguments;
}

// The priority classes on halvix's scale of priorities (0 normal, 19 lowest, below 0 higher).
struct ClassStep {
  DWORD priority_class;
  int priority;
};
constexpr ClassStep kClassSteps[] = {
    {IDLE_PRIORITY_CLASS, kLowestPriority},
    {BELOW_NORMAL_PRIORITY_CLASS, 10},
    {NORMAL_PRIORITY_CLASS, kNormalPriority},
    {ABOVE_NORMAL_PRIORITY_CLASS, -5},
    {HIGH_PRIORITY_CLASS, -10},
    {REALTIME_PRIORITY_CLASS, -20},
};

// The class of a priority on the scale: the highest class not above it, so that a step between
// two classes never raises a process.
DWORD class_of(int priority) {
  for (const ClassStep& step : kClassSteps)
    if (priority >= step.priority) return step.priority_class;
  return NORMAL_PRIORITY_CLASS;
}

// NtSuspendProcess and NtResumeProcess: ntdll exports them without an import library.
using NtProcessCall = LONG(NTAPI*)(HANDLE);
NtProcessCall ntdll_call(const char* name) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll == nullptr ? nullptr
                          : reinterpret_cast<NtProcessCall>(
                                reinterpret_cast<void*>(GetProcAddress(ntdll, name)));
}

std::string_view priority_name(DWORD priority_class) {
  switch (priority_class) {
    case IDLE_PRIORITY_CLASS:
      return "Low";
    case BELOW_NORMAL_PRIORITY_CLASS:
      return "Below normal";
    case NORMAL_PRIORITY_CLASS:
      return "Normal";
    case ABOVE_NORMAL_PRIORITY_CLASS:
      return "Above normal";
    case HIGH_PRIORITY_CLASS:
      return "High";
    case REALTIME_PRIORITY_CLASS:
      return "Realtime";
    default:
      return {};
  }
}

// PROCESS_MEMORY_COUNTERS_EX2 (Windows 10 1809), which the toolchain's headers may lack.
struct MemoryCountersEx2 {
  PROCESS_MEMORY_COUNTERS_EX base;
  SIZE_T private_working_set;
  ULONG64 shared_commit;
};

class WindowsHeld final : public Held {
 public:
  WindowsHeld(HANDLE process, DWORD pid) : process_(process), pid_(pid) {}

  std::optional<Facts> facts() override {
    if (WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return std::nullopt;
    Facts facts;
    const std::uint64_t created = creation_of(process_.get());
    facts.start_time = sysinfo::windows::start_time_from_creation(created);
    const auto theirs = sysinfo::windows::token_user_sid(process_.get());
    const auto ours = sysinfo::windows::token_user_sid(GetCurrentProcess());
    facts.owner = !theirs || !ours   ? Owner::unknown
                  : *theirs == *ours ? Owner::same_user
                                     : Owner::other_user;
    // A parent pid may be stale (the parent ended and its pid went to another process), but ours
    // cannot have belonged to a parent of a process that is older than we are.
    if (created >= creation_of(GetCurrentProcess())) facts.lineage = lineage();
    return facts;
  }

  std::optional<Details> details() override {
    if (WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return std::nullopt;
    Details d;
    const auto table = process_table();
    if (const auto found = table.find(pid_); found != table.end()) {
      d.ppid = found->second.parent;
      d.threads = found->second.threads;
    }
    d.started_at = sysinfo::windows::start_time_from_creation(creation_of(process_.get())) / 1000;

    std::string_view reason;
    if (const auto line = command_line(process_.get(), pid_, reason)) {
      d.arguments.value = split_command_line(*line);
    } else {
      d.arguments.reason = reason;
    }

    wchar_t path[32768];
    DWORD length = static_cast<DWORD>(std::size(path));
    if (QueryFullProcessImageNameW(process_.get(), 0, path, &length)) {
      d.executable.value = utf8(path, length);
    } else {
      d.executable.reason = why_not();
    }

    std::optional<std::string> sid = sysinfo::windows::token_user_sid(process_.get());
    const std::string_view no_token = sid ? std::string_view() : why_not();
    if (!sid) {
      // A token out of reach (SYSTEM's, another user's): the session manager still names it.
      auto sids = sysinfo::windows::session_user_sids();
      if (const auto found = sids.find(pid_); found != sids.end()) sid = std::move(found->second);
    }
    if (sid) {
      // The shared names: no lookup of the system's on the thread that draws.
      sysinfo::windows::AccountNames::shared().name(*sid, d.user.value.emplace());
    } else {
      d.user.reason = no_token;
    }

    const std::string_view priority = priority_name(GetPriorityClass(process_.get()));
    if (!priority.empty()) {
      d.priority.value.emplace(priority);
    } else {
      d.priority.reason = why_not();
    }

    MemoryCountersEx2 memory{};
    if (GetProcessMemoryInfo(process_.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                             sizeof memory) &&
        memory.base.cb == sizeof memory && memory.private_working_set > 0) {
      d.memory_private.value = memory.private_working_set;
      d.memory_shared.value = memory.base.WorkingSetSize > memory.private_working_set
                                  ? memory.base.WorkingSetSize - memory.private_working_set
                                  : 0;
    } else {
      d.memory_private.reason = d.memory_shared.reason = kNotTold;
    }
    if (WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return std::nullopt;
    return d;
  }

  std::optional<int> priority() override {
    const DWORD now = GetPriorityClass(process_.get());
    if (WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return std::nullopt;
    for (const ClassStep& step : kClassSteps)
      if (step.priority_class == now) return step.priority;
    return std::nullopt;
  }

  Sent set_priority(int priority) override {
    Handle setter(OpenProcess(PROCESS_SET_INFORMATION, FALSE, pid_));
    if (!setter) return GetLastError() == ERROR_ACCESS_DENIED ? Sent::denied : Sent::gone;
    if (SetPriorityClass(setter.get(), class_of(priority))) return Sent::sent;
    return GetLastError() == ERROR_ACCESS_DENIED ? Sent::denied : Sent::failed;
  }

  Sent send(Mode mode) override {
    if (mode == Mode::stop || mode == Mode::resume) return suspend(mode == Mode::stop);
    if (mode != Mode::end && mode != Mode::force) return Sent::unsupported;
    if (mode == Mode::end) {
      WindowSearch search{pid_, {}};
      EnumWindows(collect_window, reinterpret_cast<LPARAM>(&search));
      bool posted = false;
      for (HWND window : search.windows) posted |= PostMessageW(window, WM_CLOSE, 0, 0) != 0;
      if (posted) return Sent::sent;
      // No window to close: ending it is all that can be asked.
    }
    // The held handle keeps the pid from passing to another process, so this is the same one.
    Handle terminator(OpenProcess(PROCESS_TERMINATE, FALSE, pid_));
    if (!terminator) return GetLastError() == ERROR_ACCESS_DENIED ? Sent::denied : Sent::gone;
    if (TerminateProcess(terminator.get(), kExitCode)) return Sent::sent;
    if (WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return Sent::gone;
    return GetLastError() == ERROR_ACCESS_DENIED ? Sent::denied : Sent::failed;
  }

  // Windows tells which process holds a socket; its files and mappings are out of reach without
  // a driver or a reading of its memory, which halvix does not do.
  std::optional<Holding<OpenFile>> files(std::size_t) override {
    return gone_or(Holding<OpenFile>{{}, Withholding::not_here});
  }
  std::optional<Holding<Connection>> connections() override {
    return gone_or(windows_holdings::read_connections(pid_));
  }
  std::optional<Holding<MemoryMap>> memory_maps() override {
    return gone_or(Holding<MemoryMap>{{}, Withholding::not_here});
  }

 private:
  // What was read, unless the process ended meanwhile: its pid may then name another by now.
  template <typename T>
  std::optional<T> gone_or(T read) const {
    if (WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return std::nullopt;
    return read;
  }

  Sent suspend(bool stop) {
    const NtProcessCall call = ntdll_call(stop ? "NtSuspendProcess" : "NtResumeProcess");
    if (call == nullptr) return Sent::unsupported;
    // The held handle keeps the pid from passing to another process, so this is the same one.
    Handle target(OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, pid_));
    if (!target) return GetLastError() == ERROR_ACCESS_DENIED ? Sent::denied : Sent::gone;
    if (call(target.get()) >= 0) return Sent::sent;
    if (WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return Sent::gone;
    return Sent::failed;
  }

  std::vector<std::string> lineage() const {
    const auto table = process_table();
    const DWORD own = GetCurrentProcessId();
    std::vector<std::string> names;
    DWORD at = pid_;
    for (int depth = 0; depth < kLineageLimit; ++depth) {
      const auto found = table.find(at);
      if (found == table.end()) break;
      names.push_back(found->second.name);
      at = found->second.parent;
      if (at == own) return names;
      if (at == 0) break;
    }
    return {};
  }

  Handle process_;
  DWORD pid_;
};

class WindowsProcesses final : public Processes {
 public:
  bool has_signals() const override { return false; }
  std::uint32_t own_pid() const override { return GetCurrentProcessId(); }

  bool is_web_view_name(std::string_view name) const override {
    // The Edge web view's browser process and the processes it starts all carry this image name.
    constexpr std::string_view kWebView = "msedgewebview2.exe";
    return name.size() == kWebView.size() &&
           std::equal(name.begin(), name.end(), kWebView.begin(), [](char a, char b) {
             return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
           });
  }

  Opened open(std::uint32_t pid) override {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                       static_cast<DWORD>(pid));
    if (process == nullptr) {
      if (GetLastError() == ERROR_ACCESS_DENIED) return {nullptr, OpenFailure::denied};
      // Threads and processes draw their ids from one pool: the id may be a thread's (another
      // user's thread refuses to open, but exists).
      Handle thread(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
      const bool a_thread = thread || GetLastError() == ERROR_ACCESS_DENIED;
      return {nullptr, a_thread ? OpenFailure::not_a_process : OpenFailure::gone};
    }
    return {std::make_unique<WindowsHeld>(process, static_cast<DWORD>(pid)), OpenFailure::none};
  }
};

}  // namespace

std::unique_ptr<Processes> make_processes() { return std::make_unique<WindowsProcesses>(); }

}  // namespace halvix::process_end
