// Prints, as one line of JSON, what the facility itself holds: the figures that the sampler's
// record folds away (the processor list, the byte totals), and how its process table follows a
// child process that this program starts and ends between refreshes, and what its counts alone
// give beside the listing; and the graphics adapters that DXGI lists, read here beside the
// facility.
#include <dxgi.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "monitor/metrics.hpp"
#include "sysinfo/system.hpp"
#include "sysinfo/windows/gpu_facts.hpp"
#include "text/utf16.hpp"

namespace {

using halvix::sysinfo::Process;
using halvix::sysinfo::System;

const Process* find(const System& system, DWORD pid) {
  for (const auto& process : system.processes())
    if (process.pid == pid) return &process;
  return nullptr;
}

void append_listing(std::string& out, const char* key, const Process* process) {
  out += ",\"";
  out += key;
  out += "\":";
  if (process == nullptr) {
    out += "null";
    return;
  }
  out += "{\"name\":";
  halvix::monitor::append_json_string(out, process->name);
  out += ",\"cpu\":";
  halvix::monitor::append_json_float(out, process->cpu);
  out += ",\"start_time\":" + std::to_string(process->start_time);
  out += '}';
}

// Starts the busy helper that lies next to this program, for `seconds`.
bool start_child(PROCESS_INFORMATION& child) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  std::wstring command = path;
  command.replace(command.find_last_of(L'\\') + 1, std::wstring::npos, L"halvix-busy.exe");
  command = L"\"" + command + L"\" 30";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Detached, so that its greeting does not mix with this program's output.
  return CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &child) != 0;
}

// Every adapter DXGI lists, each with whether the facility leaves it out as a software one.
void append_adapters(std::string& out) {
  out += "\"dxgi_adapters\":[";
  IDXGIFactory1* factory = nullptr;
  if (SUCCEEDED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)))) {
    IDXGIAdapter1* adapter = nullptr;
    for (UINT i = 0; factory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND; ++i) {
      DXGI_ADAPTER_DESC1 desc{};
      const bool described = SUCCEEDED(adapter->GetDesc1(&desc));
      adapter->Release();
      if (!described) continue;
      if (out.back() != '[') out += ',';
      out += "{\"name\":";
      halvix::monitor::append_json_string(
          out, halvix::text::utf16_to_utf8(reinterpret_cast<const char16_t*>(desc.Description)));
      out +=
          ",\"vendor\":" + std::to_string(desc.VendorId) +
          ",\"device\":" + std::to_string(desc.DeviceId) +
          ",\"flags\":" + std::to_string(desc.Flags) + ",\"software\":" +
          (halvix::sysinfo::windows::is_software_adapter(desc.Flags, desc.VendorId, desc.DeviceId)
               ? "true"
               : "false") +
          "}";
    }
    factory->Release();
  }
  out += ']';
}

}  // namespace

int main(int argc, char** argv) {
  // The adapters alone, for a check that reads them in a display of its own.
  if (argc > 1 && std::string(argv[1]) == "--adapters") {
    std::string out = "{";
    append_adapters(out);
    out += "}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
  }
  auto system = halvix::sysinfo::make_system();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  system->refresh({.processes = halvix::sysinfo::ProcessDemand::none});

  std::string out = "{\"processors\":[";
  for (std::size_t i = 0; i < system->processor_usages().size(); ++i) {
    if (i > 0) out += ',';
    halvix::monitor::append_json_float(out, system->processor_usages()[i]);
  }
  const auto io = system->io_totals();
  out += "],\"total_memory\":" + std::to_string(system->total_memory()) +
         ",\"available_memory\":" + std::to_string(system->available_memory()) +
         ",\"net_rx\":" + std::to_string(io.net_rx) + ",\"net_tx\":" + std::to_string(io.net_tx) +
         ",\"disk_read\":" + std::to_string(io.disk_read) +
         ",\"disk_write\":" + std::to_string(io.disk_write);

  // A child started after a refresh is in the next snapshot, with no share yet (it was not seen
  // before); after another second it has one; once it has ended it is gone.
  // The wall clock around the child's creation, in the unit of the facility's start times.
  const auto microseconds_since_1970 = [] {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    return (ticks - 116444736000000000) / 10;
  };
  const std::uint64_t before = microseconds_since_1970();
  PROCESS_INFORMATION child{};
  const bool started = start_child(child);
  out += ",\"child_created_between\":[" + std::to_string(before) + "," +
         std::to_string(microseconds_since_1970()) + "]";
  if (!started) {
    std::fprintf(stderr, "cannot start the busy helper\n");
    return 1;
  }
  // The counts alone, then the listing they stand for, taken back to back: the child is in both.
  system->refresh({.processes = halvix::sysinfo::ProcessDemand::count});
  const auto counts = system->readings().counts;
  system->refresh({.processes_alone = true});
  std::uint64_t threads = 0;
  for (const auto& process : system->processes()) threads += process.threads;
  out += ",\"counted\":";
  out += counts
             ? "[" + std::to_string(counts->processes) + "," + std::to_string(counts->threads) + "]"
             : "null";
  out += ",\"listed\":[" + std::to_string(system->processes().size()) + "," +
         std::to_string(threads) + "]";
  append_listing(out, "child_first_seen", find(*system, child.dwProcessId));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  system->refresh({.processes_alone = true});
  append_listing(out, "child_running", find(*system, child.dwProcessId));
  TerminateProcess(child.hProcess, 0);
  WaitForSingleObject(child.hProcess, INFINITE);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  system->refresh({.processes_alone = true});
  append_listing(out, "child_ended", find(*system, child.dwProcessId));
  out += ',';
  append_adapters(out);
  out += "}\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}
