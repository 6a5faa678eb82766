// Ends processes through the same checks the application command runs, against the Win32 calls,
// and prints one line of JSON per case: what the checks answered and what became of the process.
// The start times come from the system-information facility's listing, as the page gets them.
#include <windows.h>

#include <cstdio>
#include <string>

#include "monitor/metrics.hpp"
#include "process_end/process_end.hpp"
#include "sysinfo/system.hpp"

namespace {

using namespace halvix::process_end;

// Starts a program that lies next to this one.
bool start(const wchar_t* program, const wchar_t* args, PROCESS_INFORMATION& child) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  std::wstring command = path;
  command.replace(command.find_last_of(L'\\') + 1, std::wstring::npos, program);
  command = L"\"" + command + L"\" " + args;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  return CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &child) != 0;
}

std::uint64_t listed_start_time(DWORD pid) {
  const auto system = halvix::sysinfo::make_system();
  for (const auto& p : system->processes())
    if (p.pid == pid) return p.start_time;
  return 0;
}

// "running", or the exit code once the process has ended (waiting up to `ms` for it).
std::string fate(HANDLE process, DWORD ms) {
  if (WaitForSingleObject(process, ms) != WAIT_OBJECT_0) return "\"running\"";
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return std::to_string(code);
}

void report(const char* label, const Outcome& outcome, const std::string& after) {
  std::string line = "{\"case\":\"";
  line += label;
  line += "\",\"done\":";
  line += outcome.done ? "true" : "false";
  line += ",\"refusal\":";
  halvix::monitor::append_json_string(line, outcome.refusal);
  line += ",\"after\":" + after + "}\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

// "suspended" when the child's thread is held by a suspension, else "running": suspending it once
// more tells the count it had (then that suspension is undone). Wine keeps no processor time of
// another process to compare.
std::string suspension(HANDLE thread) {
  const DWORD before = SuspendThread(thread);
  ResumeThread(thread);
  return before > 0 ? "\"suspended\"" : "\"running\"";
}

std::string priority_class(HANDLE process) {
  switch (GetPriorityClass(process)) {
    case IDLE_PRIORITY_CLASS:
      return "\"Idle\"";
    case BELOW_NORMAL_PRIORITY_CLASS:
      return "\"Below normal\"";
    case NORMAL_PRIORITY_CLASS:
      return "\"Normal\"";
    default:
      return "\"other\"";
  }
}

// Stop and continue a busy child, then lower its priority and try to raise it again.
bool check_actions(Processes& processes) {
  PROCESS_INFORMATION busy{};
  if (!start(L"halvix-busy.exe", L"30", busy)) return false;
  Sleep(300);
  const DWORD pid = busy.dwProcessId;
  const std::uint64_t start_time = listed_start_time(pid);
  // Each outcome before what became of the child: the arguments of one call have no order.
  report("Running", Outcome{true, {}}, suspension(busy.hThread));
  Outcome outcome = end_process(processes, {pid, start_time, Mode::stop});
  report("Stop", outcome, suspension(busy.hThread));
  outcome = end_process(processes, {pid, start_time, Mode::resume});
  report("Continue", outcome, suspension(busy.hThread));
  outcome = end_process(processes, {pid, start_time, Mode::hangup});
  report("A signal", outcome, "\"running\"");
  const struct {
    const char* label;
    int priority;
  } steps[] = {{"Below normal", 10}, {"Idle", kLowestPriority}, {"Back to normal", 0}};
  for (const auto& step : steps) {
    outcome = set_priority(processes, {pid, start_time, step.priority});
    report(step.label, outcome, priority_class(busy.hProcess));
  }
  TerminateProcess(busy.hProcess, 0);
  CloseHandle(busy.hThread);
  CloseHandle(busy.hProcess);
  return true;
}

}  // namespace

int main() {
  const auto processes = make_processes();
  const auto own = GetCurrentProcessId();
  report("halvix itself", end_process(*processes, {own, listed_start_time(own), Mode::force}),
         "\"running\"");
  report("pid 1", end_process(*processes, {1, 0, Mode::force}), "null");
  report("a thread's id", end_process(*processes, {GetCurrentThreadId(), 0, Mode::force}), "null");

  // A busy child without windows: a wrong start time is refused, then End terminates it.
  PROCESS_INFORMATION busy{};
  if (!start(L"halvix-busy.exe", L"30", busy)) return 1;
  Sleep(300);  // let it reach its loop
  const std::uint64_t busy_start = listed_start_time(busy.dwProcessId);
  Outcome outcome = end_process(*processes, {busy.dwProcessId, busy_start + 1, Mode::force});
  report("another start time", outcome, fate(busy.hProcess, 300));
  outcome = end_process(*processes, {busy.dwProcessId, busy_start, Mode::end});
  report("End without windows", outcome, fate(busy.hProcess, 5000));
  CloseHandle(busy.hThread);
  CloseHandle(busy.hProcess);
  report("gone", end_process(*processes, {busy.dwProcessId, busy_start, Mode::end}), "null");

  // A child with a window: End closes its window, Force end terminates another one at once.
  for (const Mode mode : {Mode::end, Mode::force}) {
    PROCESS_INFORMATION windowed{};
    if (!start(L"halvix-window.exe", L"", windowed)) return 1;
    WaitForInputIdle(windowed.hProcess, 5000);
    Sleep(300);
    const std::uint64_t start_time = listed_start_time(windowed.dwProcessId);
    outcome = end_process(*processes, {windowed.dwProcessId, start_time, mode});
    report(mode == Mode::end ? "End with a window" : "Force end with a window", outcome,
           fate(windowed.hProcess, 5000));
    TerminateProcess(windowed.hProcess, 0);
    CloseHandle(windowed.hThread);
    CloseHandle(windowed.hProcess);
  }
  return check_actions(*processes) ? 0 : 1;
}
