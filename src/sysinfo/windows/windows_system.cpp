#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// The order matters: winsock2 before windows, ws2ipdef before iphlpapi.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <winioctl.h>
#include <dxgi.h>
#include <pdh.h>
#include <pdhmsg.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <powrprof.h>
#include <psapi.h>
#include <winternl.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "process_name.hpp"
#include "process_owner.hpp"
#include "text/utf16.hpp"
#include "windows_system.hpp"

namespace halvix::sysinfo {

using namespace windows;

namespace {

const std::string kNoOwner;

// The plain readers' offsets are those of the system's declarations.
static_assert(RelationProcessorCore == layout::kRelationProcessorCore);
static_assert(RelationProcessorPackage == layout::kRelationProcessorPackage);
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Processor) +
                  offsetof(PROCESSOR_RELATIONSHIP, GroupCount) ==
              layout::kGroupCountAt);
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Processor) +
                  offsetof(PROCESSOR_RELATIONSHIP, GroupMask) ==
              layout::kGroupMasksAt);
static_assert(sizeof(GROUP_AFFINITY) == layout::kGroupAffinitySize);
static_assert(sizeof(SYSTEM_PAGEFILE_INFORMATION) == layout::kPageFileRecord);
static_assert(sizeof(SYSTEM_THREAD_INFORMATION) == sizeof(nt::ThreadEntry));
static_assert(offsetof(SYSTEM_THREAD_INFORMATION, ThreadState) ==
              offsetof(nt::ThreadEntry, thread_state));
static_assert(offsetof(SYSTEM_THREAD_INFORMATION, WaitReason) ==
              offsetof(nt::ThreadEntry, wait_reason));

// One line on the standard error stream the first time a kind of reading fails; a monitor that
// runs for days must not repeat it every cycle.
void report_once(bool& reported, const char* what, unsigned long code) {
  if (reported) return;
  reported = true;
  std::fprintf(stderr, "halvix: %s failed (0x%08lx)\n", what, code);
}

// Calls visit(entry, offset, entry_end) for each process entry of a snapshot of `filled` bytes, in
// order: the entry lies at `offset`, its thread records follow it up to `entry_end`.
template <typename Visit>
void for_each_entry(const unsigned char* base, std::size_t filled, Visit visit) {
  for (std::size_t offset = 0; offset + sizeof(nt::ProcessEntry) <= filled;) {
    const auto& entry = *reinterpret_cast<const nt::ProcessEntry*>(base + offset);
    visit(entry, offset, entry.next_entry_offset != 0 ? offset + entry.next_entry_offset : filled);
    if (entry.next_entry_offset == 0) break;
    offset += entry.next_entry_offset;
  }
}

std::uint64_t quad(const LARGE_INTEGER& value) {
  return value.QuadPart > 0 ? static_cast<std::uint64_t>(value.QuadPart) : 0;
}

}  // namespace

WindowsSystem::~WindowsSystem() {
  if (gpu_query_ != nullptr) PdhCloseQuery(gpu_query_);
}

WindowsSystem::WindowsSystem() : owners_(account_of_sid, sid_text) {
  if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
    query_ = reinterpret_cast<nt::QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
    query_ex_ = reinterpret_cast<nt::QuerySystemInformationEx>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformationEx")));
  }
  if (query_ == nullptr) report_once(failed_.lookup, "looking up NtQuerySystemInformation", 0);
  // Entries are read in place, and their 64-bit fields must be aligned: hence 64-bit words.
  process_buffer_.resize(256 * 1024 / sizeof(std::uint64_t));
  read_facts();
}

void WindowsSystem::read(const Request& request) {
  const std::size_t filled = request.processes == ProcessDemand::none ? 0 : query_processes();
  const bool times_read = read_processor_times(processor_scratch_);
  if (request.processes == ProcessDemand::count)
    readings_.counts = filled != 0 ? std::optional(count_processes(filled)) : std::nullopt;
  // A failed snapshot keeps the last one rather than show an empty machine.
  if (request.processes == ProcessDemand::list && filled != 0)
    read_processes(filled, times_read ? std::span<const ProcessorTimes>(processor_scratch_)
                                      : std::span<const ProcessorTimes>());
  if (request.processes_alone) return;
  read_processors(times_read, request.processor_speed);
  read_memory();
  read_network(request.device_details);
  read_disks(request.device_details);
  read_gpus();
}

void WindowsSystem::read_processors(bool times_read, bool speed) {
  if (!times_read) return;
  // A changed processor count (hot-added processors) starts a new interval from here.
  const bool comparable = processor_scratch_.size() == processor_times_.size();
  std::vector<float>& usages = readings_.processor_usages;
  usages.assign(processor_scratch_.size(), 0.0f);
  if (comparable) {
    for (std::size_t i = 0; i < usages.size(); ++i)
      usages[i] = processor_usage(processor_times_[i], processor_scratch_[i]);
  }
  processor_times_.swap(processor_scratch_);
  readings_.uptime_seconds = GetTickCount64() / 1000;
  readings_.processor_speed.reset();
  if (speed && read_power()) {
    current_mhz_.clear();
    for (const auto& p : power_) current_mhz_.push_back(p.current_mhz);
    readings_.processor_speed = mean_frequency(current_mhz_);
  }
}

void WindowsSystem::read_memory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) {
    report_once(failed_.memory, "GlobalMemoryStatusEx", GetLastError());
    return;
  }
  readings_.total_memory = status.ullTotalPhys;
  readings_.available_memory = status.ullAvailPhys;
  read_memory_detail();
}

bool WindowsSystem::read_processor_times(std::vector<ProcessorTimes>& out) {
  if (query_ == nullptr) return false;
  out.clear();
  // The plain query reports only the caller's processor group; a machine with more than 64
  // logical processors has several, each asked for in turn.
  const WORD groups = GetActiveProcessorGroupCount();
  const bool by_group = groups > 1 && query_ex_ != nullptr;
  for (WORD group = 0; group < (by_group ? groups : 1); ++group) {
    DWORD expected = GetActiveProcessorCount(by_group ? group : ALL_PROCESSOR_GROUPS);
    performance_buffer_.resize(std::max<DWORD>(expected, 1));
    ULONG length = 0;
    nt::NtStatus status = nt::kStatusSuccess;
    for (int attempt = 0; attempt < 4; ++attempt) {
      const auto bytes =
          static_cast<ULONG>(performance_buffer_.size() * sizeof(nt::ProcessorPerformance));
      USHORT group_number = group;
      status = by_group ? query_ex_(nt::kSystemProcessorPerformanceInformation, &group_number,
                                    sizeof group_number, performance_buffer_.data(), bytes, &length)
                        : query_(nt::kSystemProcessorPerformanceInformation,
                                 performance_buffer_.data(), bytes, &length);
      if (status != nt::kStatusInfoLengthMismatch) break;
      performance_buffer_.resize(performance_buffer_.size() * 2);
    }
    if (status != nt::kStatusSuccess) {
      report_once(failed_.processors, "reading processor times",
                  static_cast<unsigned long>(status));
      return false;
    }
    const std::size_t count = std::min<std::size_t>(length / sizeof(nt::ProcessorPerformance),
                                                    performance_buffer_.size());
    for (std::size_t i = 0; i < count; ++i) {
      const auto& p = performance_buffer_[i];
      out.push_back({quad(p.idle_time), quad(p.kernel_time), quad(p.user_time)});
    }
  }
  return !out.empty();
}

std::size_t WindowsSystem::query_processes() {
  if (query_ == nullptr) return 0;
  nt::NtStatus status = nt::kStatusSuccess;
  ULONG length = 0;
  // The table can grow between the call that measures it and the next, so leave headroom.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::size_t bytes = process_buffer_.size() * sizeof(std::uint64_t);
    length = 0;
    status = query_(nt::kSystemProcessInformation, process_buffer_.data(),
                    static_cast<ULONG>(std::min<std::size_t>(bytes, 0xFFFFFFF0u)), &length);
    if (status != nt::kStatusInfoLengthMismatch) break;
    const std::size_t wanted = std::max<std::size_t>(length + length / 4 + 64 * 1024, bytes * 2);
    process_buffer_.resize(wanted / sizeof(std::uint64_t) + 1);
  }
  if (status != nt::kStatusSuccess) {
    report_once(failed_.processes, "listing processes", static_cast<unsigned long>(status));
    return 0;
  }
  const std::size_t capacity = process_buffer_.size() * sizeof(std::uint64_t);
  return length == 0 || length > capacity ? capacity : length;
}

void WindowsSystem::read_processes(std::size_t filled, std::span<const ProcessorTimes> times) {
  // The processor time that passed on all processors since the previous snapshot, taken next to
  // this one so that shares of a fully busy machine add up to 100 per processor.
  std::uint64_t elapsed = 0;
  std::size_t processor_count = 0;
  if (!times.empty()) {
    std::uint64_t clock = 0;
    for (const auto& t : times) clock += t.kernel + t.user;
    if (have_clock_ && clock > previous_clock_) elapsed = clock - previous_clock_;
    previous_clock_ = clock;
    have_clock_ = true;
    processor_count = times.size();
  }

  const auto* base = reinterpret_cast<const unsigned char*>(process_buffer_.data());
  const unsigned char* end = base + filled;
  std::vector<Process>& processes = readings_.processes;
  processes.clear();
  seen_scratch_.clear();
  for_each_entry(
      base, filled, [&](const nt::ProcessEntry& entry, std::size_t offset, std::size_t entry_end) {
        const auto pid =
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(entry.unique_process_id));

        // The name's text lies inside the same buffer; anything pointing elsewhere is not trusted.
        const auto* text = reinterpret_cast<const unsigned char*>(entry.image_name.buffer);
        const std::size_t text_bytes = entry.image_name.length & ~std::size_t{1};
        name_scratch_.clear();
        if (text != nullptr && text >= base && text + text_bytes <= end) {
          name_scratch_.resize(text_bytes / 2);
          std::memcpy(name_scratch_.data(), text, text_bytes);
        }

        Seen now{quad(entry.create_time), quad(entry.kernel_time) + quad(entry.user_time),
                 quad(entry.read_transfer_count) + quad(entry.write_transfer_count), &kNoOwner};
        float share = 0.0f;
        std::optional<std::uint64_t> disk_bytes;
        // A pid seen before under another creation time is a new process that reused it.
        if (const auto it = seen_.find(pid);
            it != seen_.end() && it->second.create_time == now.create_time) {
          if (now.processor_time >= it->second.processor_time) {
            share = process_share(now.processor_time - it->second.processor_time, elapsed,
                                  processor_count);
          }
          disk_bytes = counter_step(it->second.io_bytes, now.io_bytes);
          now.owner = it->second.owner;
        } else if (const auto sid = process_user_sid(pid)) {
          now.owner = &owners_.name(*sid);
        }
        seen_scratch_.emplace(pid, now);

        // The thread records follow the entry, within it.
        std::size_t threads = 0;
        thread_scratch_.clear();
        for (std::size_t at = offset + sizeof(nt::ProcessEntry);
             threads < entry.number_of_threads && at + sizeof(nt::ThreadEntry) <= entry_end;
             at += sizeof(nt::ThreadEntry), ++threads) {
          const auto* thread = reinterpret_cast<const nt::ThreadEntry*>(base + at);
          thread_scratch_.push_back({thread->thread_state, thread->wait_reason});
        }

        Process& out = processes.emplace_back();
        out.pid = pid;
        out.name = process_name(pid, name_scratch_);
        out.cpu = share;
        out.memory = static_cast<std::uint64_t>(entry.working_set_size);
        out.start_time = start_time_from_creation(now.create_time);
        out.ppid = static_cast<std::uint32_t>(
            reinterpret_cast<std::uintptr_t>(entry.inherited_from_unique_process_id));
        out.owner = *now.owner;
        out.threads = entry.number_of_threads;
        out.state = state_from_threads(thread_scratch_);
        // The counts come with the listing at no cost, so they are given whatever view is shown.
        out.disk_bytes = disk_bytes;
      });
  seen_.swap(seen_scratch_);
}

ProcessCounts WindowsSystem::count_processes(std::size_t filled) const {
  const auto* base = reinterpret_cast<const unsigned char*>(process_buffer_.data());
  ProcessCounts counts;
  for_each_entry(base, filled, [&counts](const nt::ProcessEntry& entry, std::size_t, std::size_t) {
    ++counts.processes;
    counts.threads += entry.number_of_threads;
  });
  return counts;
}

void WindowsSystem::read_facts() {
  DWORD length = 0;
  GetLogicalProcessorInformationEx(RelationAll, nullptr, &length);
  std::vector<std::uint64_t> buffer(length / sizeof(std::uint64_t) + 1);
  length = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
  if (GetLogicalProcessorInformationEx(
          RelationAll, reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data()),
          &length)) {
    const auto bytes = std::span(reinterpret_cast<const unsigned char*>(buffer.data()), length);
    if (const auto topology = count_topology(bytes)) {
      facts_.sockets = topology->sockets;
      facts_.cores = topology->cores;
      facts_.logical = topology->logical;
    }
  }
  if (facts_.logical == 0) facts_.logical = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);

  // The brand text the processor reports, as the system keeps it (often padded with spaces).
  wchar_t name[256];
  DWORD size = sizeof name;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                   L"ProcessorNameString", RRF_RT_REG_SZ, nullptr, name, &size) == ERROR_SUCCESS) {
    std::u16string_view text(
        reinterpret_cast<const char16_t*>(name),
        std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(name)));
    while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
    facts_.model = text::utf16_to_utf8(text);
  }

  if (read_power() && !power_.empty() && power_.front().max_mhz != 0)
    facts_.base_hz = std::uint64_t{power_.front().max_mhz} * 1000000;
}

// One record per installed processor, as the call requires: more than are active where some
// are parked, offline or yet to be hot-added. Those report no frequency and are left out of the
// mean.
bool WindowsSystem::read_power() {
  const DWORD installed = std::max({GetMaximumProcessorCount(ALL_PROCESSOR_GROUPS),
                                    GetActiveProcessorCount(ALL_PROCESSOR_GROUPS), DWORD{1}});
  power_.assign(installed, nt::ProcessorPower{});
  const auto bytes = static_cast<ULONG>(power_.size() * sizeof(nt::ProcessorPower));
  const LONG status =
      CallNtPowerInformation(ProcessorInformation, nullptr, 0, power_.data(), bytes);
  if (status != 0) {
    report_once(failed_.power, "CallNtPowerInformation", static_cast<unsigned long>(status));
    power_.clear();
    return false;
  }
  return true;
}

void WindowsSystem::read_memory_detail() {
  PERFORMANCE_INFORMATION performance{};
  performance.cb = sizeof performance;
  if (GetPerformanceInfo(&performance, sizeof performance)) {
    const std::uint64_t page = performance.PageSize;
    readings_.memory.committed = std::uint64_t{performance.CommitTotal} * page;
    readings_.memory.cached = std::uint64_t{performance.SystemCache} * page;
  }
  if (query_ == nullptr) return;
  if (page_file_buffer_.empty()) page_file_buffer_.resize(512);
  ULONG length = 0;
  nt::NtStatus status = nt::kStatusInfoLengthMismatch;
  for (int attempt = 0; attempt < 4 && status == nt::kStatusInfoLengthMismatch; ++attempt) {
    status = query_(nt::kSystemPageFileInformation, page_file_buffer_.data(),
                    static_cast<ULONG>(page_file_buffer_.size() * sizeof(std::uint64_t)), &length);
    if (status == nt::kStatusInfoLengthMismatch)
      page_file_buffer_.resize(page_file_buffer_.size() * 2);
  }
  if (status != nt::kStatusSuccess) return;
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  // No page file at all lists nothing: 0 of 0, which is a figure too.
  const auto files = sum_page_files(
      std::span(reinterpret_cast<const unsigned char*>(page_file_buffer_.data()),
                std::min<std::size_t>(length, page_file_buffer_.size() * sizeof(std::uint64_t))),
      info.dwPageSize);
  readings_.memory.swap_total = files.total;
  readings_.memory.swap_used = files.used;
}

void WindowsSystem::read_addresses() {
  addresses_.clear();
  ULONG size = 16 * 1024;
  std::vector<std::uint64_t> buffer;  // 8-byte aligned, as the adapters' records want
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size / sizeof(std::uint64_t) + 1);
    result = GetAdaptersAddresses(
        AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    Addresses& out = addresses_[adapter->Luid.Value];
    for (auto* a = adapter->FirstUnicastAddress; a != nullptr; a = a->Next) {
      const SOCKADDR* address = a->Address.lpSockaddr;
      if (address == nullptr) continue;
      std::string& slot = address->sa_family == AF_INET6 ? out.ipv6 : out.ipv4;
      if (!slot.empty() || (address->sa_family != AF_INET && address->sa_family != AF_INET6))
        continue;
      wchar_t text[64];
      DWORD length = 64;
      if (WSAAddressToStringW(const_cast<SOCKADDR*>(address), a->Address.iSockaddrLength, nullptr,
                              text, &length) == 0) {
        slot = text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text)));
        // An IPv6 text may carry its scope ("fe80::1%12"): the address alone is shown.
        slot.erase(std::min(slot.find('%'), slot.size()));
      }
    }
  }
}

void WindowsSystem::read_network(bool details) {
  MIB_IF_TABLE2* table = nullptr;
  const DWORD result = GetIfTable2(&table);
  if (result != NO_ERROR || table == nullptr) {
    report_once(failed_.network, "GetIfTable2", result);
    return;
  }
  if (details) read_addresses();
  std::vector<NetworkInterface>& out = readings_.interfaces;
  std::size_t count = 0;  // entries are rewritten in place, their text keeping its room
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IF_ROW2& row = table->Table[i];
    if (row.Type == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    const InterfaceKind kind{row.Type, static_cast<std::uint32_t>(row.TunnelType),
                             row.InterfaceAndOperStatusFlags.HardwareInterface != 0,
                             row.InterfaceAndOperStatusFlags.FilterInterface != 0};
    // A filter driver repeats the counters of the adapter it sits on: no entry of its own. The
    // others are followed each, and only those that counts_traffic() names add to the totals.
    if (kind.filter) continue;
    const auto step =
        network_.add(row.InterfaceLuid.Value, {row.InOctets, row.OutOctets}, counts_traffic(kind));
    if (row.OperStatus != IfOperStatusUp && row.InOctets == 0 && row.OutOctets == 0) continue;
    if (count == out.size()) out.emplace_back();
    NetworkInterface& entry = out[count++];
    entry.name = text::utf16_to_utf8(std::u16string_view(
        reinterpret_cast<const char16_t*>(row.Alias), wcsnlen(row.Alias, IF_MAX_STRING_SIZE)));
    entry.kind = network_kind(kind);
    entry.received_bytes = step[0];
    entry.sent_bytes = step[1];
    const auto addresses = addresses_.find(row.InterfaceLuid.Value);
    entry.ipv4 = addresses != addresses_.end() ? addresses->second.ipv4 : std::string();
    entry.ipv6 = addresses != addresses_.end() ? addresses->second.ipv6 : std::string();
    // Bits per second; an interface that does not know gives 0 or all ones.
    const ULONG64 speed = row.ReceiveLinkSpeed;
    entry.link_speed = speed != 0 && speed != ~ULONG64{0} ? std::optional(speed) : std::nullopt;
  }
  out.resize(count);
  FreeMibTable(table);
  network_.end_listing();
  const auto& net = network_.totals();
  readings_.io.net_rx = net[0];
  readings_.io.net_tx = net[1];
}

namespace {

// The drive's model from the storage property query and its size from its geometry; each empty
// where the drive does not tell.
void read_drive_facts(HANDLE drive, std::string& model, std::optional<std::uint64_t>& capacity) {
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  unsigned char descriptor[1024];
  DWORD returned = 0;
  model.clear();
  if (DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, descriptor,
                      sizeof descriptor, &returned, nullptr))
    model =
        storage_model(std::span(descriptor, std::min<std::size_t>(returned, sizeof descriptor)));
  DISK_GEOMETRY_EX geometry{};
  capacity.reset();
  if (DeviceIoControl(drive, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry,
                      sizeof geometry, &returned, nullptr))
    capacity = quad(geometry.DiskSize);
}

}  // namespace

void WindowsSystem::read_disks(bool details) {
  // The drives that the system lists, whatever gaps removed drives left in their numbers. Each
  // is opened without read or write access, which the performance request does not need and an
  // unelevated user cannot get; no handle is kept between refreshes so that none stands in the
  // way of ejecting a drive.
  std::vector<Disk>& out = readings_.disks;
  std::size_t count = 0;
  for (unsigned number : physical_drives(device_names())) {
    const std::wstring path = L"\\\\.\\PhysicalDrive" + std::to_wstring(number);
    HANDLE drive = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (drive == INVALID_HANDLE_VALUE) continue;
    DISK_PERFORMANCE performance{};
    DWORD returned = 0;
    if (DeviceIoControl(drive, IOCTL_DISK_PERFORMANCE, nullptr, 0, &performance, sizeof performance,
                        &returned, nullptr)) {
      // Time not idle, in milliseconds: the query's clock less the drive's idle time, both in
      // 100 ns, grows by the busy time between two readings.
      const std::uint64_t busy =
          (quad(performance.QueryTime) -
           std::min(quad(performance.QueryTime), quad(performance.IdleTime))) /
          10000;
      const auto step =
          disks_.add(number, {quad(performance.BytesRead), quad(performance.BytesWritten), busy});
      auto [facts, first_seen] = drives_.try_emplace(number);
      if (first_seen || details)
        read_drive_facts(drive, facts->second.model, facts->second.capacity);
      if (count == out.size()) out.emplace_back();
      Disk& entry = out[count++];
      entry.name = "PhysicalDrive" + std::to_string(number);
      entry.model = facts->second.model;
      entry.read_bytes = step[0];
      entry.written_bytes = step[1];
      entry.busy_ms = step[2];
      entry.capacity = facts->second.capacity;
    }
    CloseHandle(drive);
  }
  out.resize(count);
  disks_.end_listing();
  const auto& disk = disks_.totals();
  readings_.io.disk_read = disk[0];
  readings_.io.disk_write = disk[1];
}

// The system's device names (QueryDosDevice's list), or none when it cannot list them.
std::u16string WindowsSystem::device_names() {
  if (device_names_.empty()) device_names_.resize(16384);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD length = QueryDosDeviceW(nullptr, reinterpret_cast<wchar_t*>(device_names_.data()),
                                         static_cast<DWORD>(device_names_.size()));
    if (length != 0) return device_names_.substr(0, length);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    device_names_.resize(device_names_.size() * 2);
  }
  report_once(failed_.disks, "QueryDosDevice", GetLastError());
  return {};
}

// The graphics processors that DXGI lists, software renderers left out. They are read once: an
// adapter added later (an external enclosure) is not followed.
void WindowsSystem::read_adapters() {
  IDXGIFactory1* factory = nullptr;
  if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory))))
    return;
  IDXGIAdapter1* adapter = nullptr;
  for (UINT i = 0; factory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND; ++i) {
    DXGI_ADAPTER_DESC1 desc{};
    const bool described = SUCCEEDED(adapter->GetDesc1(&desc));
    adapter->Release();
    if (!described || is_software_adapter(desc.Flags, desc.VendorId, desc.DeviceId)) continue;
    const auto* text = reinterpret_cast<const char16_t*>(desc.Description);
    adapters_.push_back(
        {.luid = std::uint64_t{static_cast<std::uint32_t>(desc.AdapterLuid.HighPart)} << 32 |
                 desc.AdapterLuid.LowPart,
         .name = text::utf16_to_utf8(
             std::u16string_view(text, wcsnlen(desc.Description, std::size(desc.Description)))),
         // A processor that shares the machine's memory has none of its own to count.
         .memory_total = desc.DedicatedVideoMemory != 0
                             ? std::optional<std::uint64_t>(desc.DedicatedVideoMemory)
                             : std::nullopt});
  }
  factory->Release();
}

// The documented counter sets; older systems and Wine have neither, and their entries then
// carry no load and no memory used.
void WindowsSystem::open_gpu_query() {
  if (adapters_.empty() || PdhOpenQueryW(nullptr, 0, &gpu_query_) != ERROR_SUCCESS) return;
  if (PdhAddEnglishCounterW(gpu_query_, L"\\GPU Engine(*)\\Utilization Percentage", 0,
                            &engine_counter_) != ERROR_SUCCESS)
    engine_counter_ = nullptr;
  if (PdhAddEnglishCounterW(gpu_query_, L"\\GPU Adapter Memory(*)\\Dedicated Usage", 0,
                            &memory_counter_) != ERROR_SUCCESS)
    memory_counter_ = nullptr;
  if (engine_counter_ == nullptr && memory_counter_ == nullptr) {
    PdhCloseQuery(gpu_query_);
    gpu_query_ = nullptr;
  }
}

namespace {

// A wildcard counter's values as of the latest collection, each with its instance's name; none
// when the counter is absent or gives no values.
using CounterValues = std::span<const PDH_FMT_COUNTERVALUE_ITEM_W>;
std::optional<CounterValues> counter_values(PDH_HCOUNTER counter, DWORD format,
                                            std::vector<std::uint64_t>& buffer) {
  if (counter == nullptr) return {};
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto bytes = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
    DWORD count = 0;
    auto* items = reinterpret_cast<PDH_FMT_COUNTERVALUE_ITEM_W*>(buffer.data());
    const PDH_STATUS status =
        PdhGetFormattedCounterArrayW(counter, format, &bytes, &count, bytes != 0 ? items : nullptr);
    if (status == ERROR_SUCCESS) return CounterValues(items, count);
    if (static_cast<DWORD>(status) != static_cast<DWORD>(PDH_MORE_DATA)) return {};
    buffer.resize(bytes / sizeof(std::uint64_t) + 1);
  }
  return {};
}

bool valid(const PDH_FMT_COUNTERVALUE& value) {
  return value.CStatus == PDH_CSTATUS_VALID_DATA || value.CStatus == PDH_CSTATUS_NEW_DATA;
}

std::u16string_view instance_name(const PDH_FMT_COUNTERVALUE_ITEM_W& item) {
  if (item.szName == nullptr) return {};
  return {reinterpret_cast<const char16_t*>(item.szName), wcslen(item.szName)};
}

}  // namespace

void WindowsSystem::read_gpus() {
  if (!adapters_read_) {
    adapters_read_ = true;
    read_adapters();
    open_gpu_query();
  }
  std::vector<Gpu>& out = readings_.gpus;
  out.resize(adapters_.size());
  for (std::size_t i = 0; i < adapters_.size(); ++i) {
    out[i].name = adapters_[i].name;
    out[i].load.reset();
    out[i].memory_used.reset();
    out[i].memory_total = adapters_[i].memory_total;
  }
  if (gpu_query_ == nullptr || PdhCollectQueryData(gpu_query_) != ERROR_SUCCESS) return;
  const bool rates = gpu_collected_;
  gpu_collected_ = true;

  if (const auto engines =
          rates ? counter_values(engine_counter_, PDH_FMT_DOUBLE | PDH_FMT_NOCAP100, gpu_values_)
                : std::nullopt) {
    engine_uses_.clear();
    for (const auto& item : *engines) {
      const auto instance = parse_gpu_instance(instance_name(item));
      if (instance && valid(item.FmtValue))
        engine_uses_.push_back({instance->luid, instance->engine_type, item.FmtValue.doubleValue});
    }
    // An adapter that no process uses has no engine instance: idle, as the counters tell.
    for (std::size_t i = 0; i < adapters_.size(); ++i)
      out[i].load = adapter_load(engine_uses_, adapters_[i].luid);
  }
  // The engines' readings point into the buffer that the memory reading reuses: they were
  // folded above.
  const auto memory = counter_values(memory_counter_, PDH_FMT_LARGE, gpu_values_);
  for (const auto& item : memory.value_or(CounterValues())) {
    const auto instance = parse_gpu_instance(instance_name(item));
    if (!instance || !valid(item.FmtValue) || item.FmtValue.largeValue < 0) continue;
    for (std::size_t i = 0; i < adapters_.size(); ++i) {
      // One instance per physical part of a linked adapter: their memory adds up.
      if (adapters_[i].luid == instance->luid)
        out[i].memory_used =
            out[i].memory_used.value_or(0) + static_cast<std::uint64_t>(item.FmtValue.largeValue);
    }
  }
}

// Handles have no small per-process limit to raise, and the snapshot holds none between refreshes.
void raise_open_file_limit() {}

std::unique_ptr<System> make_system() { return std::make_unique<Ready<WindowsSystem>>(); }

}  // namespace halvix::sysinfo
