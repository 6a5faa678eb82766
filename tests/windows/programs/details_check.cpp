// Describes a child of its own through the same checks the application command runs, against the
// Win32 calls, and prints one line of JSON: the child's command line, image path and parent as
// the details give them, the parent as the listing gives it, and what the details answer for
// another start time and once the child has ended. Started with --child, it is that child.
#include <windows.h>

#include <cstdio>
#include <string>

#include "monitor/metrics.hpp"
#include "process_end/process_end.hpp"
#include "sysinfo/system.hpp"
#include "text/utf16.hpp"

namespace {

using namespace halvix::process_end;

// The arguments the child is given after --child, as UTF-16 on its command line.
const wchar_t* const kArguments = L"\"two words\" \"say \\\"hi\\\"\" \"\u00e9t\u00e9 \u2713\"";

std::string utf8(const std::wstring& text) {
  return halvix::text::utf16_to_utf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

const halvix::sysinfo::Process* listed(const halvix::sysinfo::System& system, DWORD pid) {
  for (const auto& p : system.processes())
    if (p.pid == pid) return &p;
  return nullptr;
}

void put(std::string& line, const char* key, const std::string& text) {
  line += ",\"";
  line += key;
  line += "\":";
  halvix::monitor::append_json_string(line, text);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wstring(argv[1]) == L"--child") {
    Sleep(30000);
    return 0;
  }
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  std::wstring command = L"\"" + std::wstring(self, length) + L"\" --child " + kArguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      nullptr, &startup, &child))
    return 1;
  Sleep(300);

  const auto system = halvix::sysinfo::make_system();
  const auto* entry = listed(*system, child.dwProcessId);
  if (entry == nullptr) return 2;
  // Owner names come from a worker, the SID text until then: on a slow machine the name may take a
  // few readings to come.
  for (int waited = 0; entry->owner.starts_with("S-1-") && waited < 20000; waited += 200) {
    Sleep(200);
    entry = listed(*system, child.dwProcessId);
    if (entry == nullptr) return 2;
  }
  const auto processes = make_processes();
  const Described d = describe_process(*processes, child.dwProcessId, entry->start_time);
  std::string line = "{\"own_pid\":" + std::to_string(GetCurrentProcessId());
  put(line, "own_image", utf8(std::wstring(self, length)));
  line += ",\"listed_ppid\":" + std::to_string(entry->ppid);
  line += ",\"listed_owner\":";
  halvix::monitor::append_json_string(line, entry->owner);
  put(line, "refusal", d.refusal);
  if (d.details) {
    line += ",\"ppid\":" + std::to_string(d.details->ppid);
    line += ",\"arguments\":[";
    for (const auto& a : d.details->arguments.value.value_or(std::vector<std::string>{})) {
      if (line.back() != '[') line += ',';
      halvix::monitor::append_json_string(line, a);
    }
    line += ']';
    put(line, "executable", d.details->executable.value.value_or("--"));
    put(line, "user", d.details->user.value.value_or("--"));
    put(line, "priority", d.details->priority.value.value_or("--"));
  }
  line += ",\"other_start_described\":";
  line += describe_process(*processes, child.dwProcessId, entry->start_time + 1).details ? "true"
                                                                                         : "false";
  TerminateProcess(child.hProcess, 0);
  WaitForSingleObject(child.hProcess, 5000);
  line += ",\"ended_described\":";
  line +=
      describe_process(*processes, child.dwProcessId, entry->start_time).details ? "true" : "false";
  line += "}\n";
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  std::fputs(line.c_str(), stdout);
  return 0;
}
