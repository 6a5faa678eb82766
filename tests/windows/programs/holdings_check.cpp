// Lists what a child of its own holds through the same checks the application commands run, and
// prints one line of JSON: the port of the child's TCP listener on loopback, the child's
// connections, what its files and memory maps answer, and whether another start time and the
// child's end read as ended. Started with --child, it is that child: it listens, prints its port
// and sleeps. Wine keeps a program's sockets in its server, so its tables name no owner (pid 0)
// for them: the rows of pid 0 with the child's port are printed too.
// winsock2 before windows.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "monitor/metrics.hpp"
#include "process_end/holdings.hpp"
#include "process_end/process_end.hpp"
#include "process_end/windows/connections.hpp"

namespace {

using namespace halvix::process_end;

int child() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (listener == INVALID_SOCKET ||
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 2;
  std::printf("%u\n", static_cast<unsigned>(ntohs(address.sin_port)));
  std::fflush(stdout);
  Sleep(30000);
  return 0;
}

void put(std::string& line, const char* key, const std::string& text) {
  line += ",\"";
  line += key;
  line += "\":";
  halvix::monitor::append_json_string(line, text);
}

const char* flag(bool value) { return value ? "true" : "false"; }

void put_connections(std::string& line, const char* key, const std::vector<Connection>& list,
                     int only_port = -1) {
  line += ",\"";
  line += key;
  line += "\":[";
  for (const Connection& c : list) {
    if (only_port >= 0 && c.local_port != only_port) continue;
    if (line.back() != '[') line += ',';
    line += "{\"protocol\":\"" + std::string(protocol_name(c.protocol)) + "\"";
    put(line, "local_address", c.local_address);
    line += ",\"local_port\":" + std::to_string(c.local_port);
    line += ",\"state\":\"" + std::string(state_name(c.state)) + "\"}";
  }
  line += ']';
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wstring(argv[1]) == L"--child") return child();
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  std::wstring command = L"\"" + std::wstring(self, length) + L"\" --child";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return 1;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &started))
    return 1;
  CloseHandle(write_end);
  // Waited for with a deadline: a child that never says its port must fail the check, not hang it.
  char port[16] = {};
  DWORD got = 0;
  for (int waited = 0; got == 0; waited += 50) {
    DWORD ready = 0;
    if (!PeekNamedPipe(read_end, nullptr, 0, nullptr, &ready, nullptr)) return 2;
    if (ready > 0) {
      if (!ReadFile(read_end, port, sizeof port - 1, &got, nullptr) || got == 0) return 2;
    } else if (waited >= 20000) {
      std::fputs("the child did not say its port within 20 s\n", stderr);
      TerminateProcess(started.hProcess, 0);
      return 4;
    } else {
      Sleep(50);
    }
  }

  // The child's start time as the checks read it, without the whole facility and its workers.
  const auto processes = make_processes();
  const auto pid = static_cast<std::uint32_t>(started.dwProcessId);
  Opened opened = processes->open(pid);
  const auto facts = opened.held ? opened.held->facts() : std::nullopt;
  if (!facts || facts->start_time == 0) return 3;
  const std::uint64_t start_time = facts->start_time;
  opened.held.reset();
  const int listening = std::atoi(port);
  const auto listed = [&](const std::vector<Connection>& list) {
    return std::any_of(list.begin(), list.end(),
                       [&](const Connection& c) { return c.local_port == listening; });
  };
  // Under a busy Wine the server publishes a new socket, and now and then the child's own facts,
  // a moment after the child has said it listens: ask again for up to 5 s, and tell how often.
  int attempts = 0;
  Listing<Connection> connections;
  std::vector<Connection> unattributed;
  Listing<halvix::process_end::OpenFile> files;  // windows.h has an OpenFile too
  do {
    if (attempts++ > 0) Sleep(100);
    connections = list_connections(*processes, pid, start_time);
    unattributed = windows_holdings::read_connections(0).entries;
    files = list_files(*processes, pid, start_time);
  } while (attempts < 50 && (!(listed(connections.entries) || listed(unattributed)) ||
                             !files.refusal.empty() || files.ended));
  std::string line = "{\"port\":" + std::to_string(listening);
  line += ",\"attempts\":" + std::to_string(attempts);
  put_connections(line, "connections", connections.entries);
  put_connections(line, "unattributed", unattributed, listening);
  put(line, "connections_withheld", connections.withheld);
  put(line, "files_withheld", files.withheld);
  put(line, "files_refusal", files.refusal);
  line += ",\"files_ended\":";
  line += flag(files.ended);
  put(line, "maps_withheld", list_memory_maps(*processes, pid, start_time).withheld);
  line += ",\"other_start_ended\":";
  line += flag(list_connections(*processes, pid, start_time + 1).ended);
  TerminateProcess(started.hProcess, 0);
  WaitForSingleObject(started.hProcess, 5000);
  line += ",\"ended_after\":";
  line += flag(list_connections(*processes, pid, start_time).ended);
  line += "}\n";
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  CloseHandle(read_end);
  std::fputs(line.c_str(), stdout);
  return 0;
}
