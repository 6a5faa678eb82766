// Processes on Windows. A process is held by a handle opened for querying only, which any
// unelevated user gets for their own processes; while it is open the system gives the pid to no
// other process, so the creation time read through it, the owner of its token and a terminating
// handle opened later by pid all concern that same process. halvix asks for no privilege.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <algorithm>
#include <cwctype>
#include <unordered_map>
#include <vector>

#include "process_end/process_end.hpp"
#include "sysinfo/windows/accounting.hpp"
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

// The user SID of a process's token, or empty when the token cannot be read.
std::vector<unsigned char> user_sid(HANDLE process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
  Handle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
    return {};
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  const DWORD length = GetLengthSid(user->User.Sid);
  const auto* sid = static_cast<const unsigned char*>(user->User.Sid);
  return {sid, sid + length};
}

struct Entry {
  DWORD parent;
  std::string name;  // UTF-8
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
    table.emplace(entry.th32ProcessID, Entry{entry.th32ParentProcessID, text::utf16_to_utf8(name)});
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

class WindowsHeld final : public Held {
 public:
  WindowsHeld(HANDLE process, DWORD pid) : process_(process), pid_(pid) {}

  std::optional<Facts> facts() override {
    if (WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return std::nullopt;
    Facts facts;
    const std::uint64_t created = creation_of(process_.get());
    facts.start_time = sysinfo::windows::start_time_from_creation(created);
    const auto theirs = user_sid(process_.get());
    const auto ours = user_sid(GetCurrentProcess());
    facts.owner = theirs.empty() || ours.empty() ? Owner::unknown
                  : theirs == ours               ? Owner::same_user
                                                 : Owner::other_user;
    // A parent pid may be stale (the parent ended and its pid went to another process), but ours
    // cannot have belonged to a parent of a process that is older than we are.
    if (created >= creation_of(GetCurrentProcess())) facts.lineage = lineage();
    return facts;
  }

  Sent send(Mode mode) override {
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

 private:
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
