// The few native-API records and calls the facility reads, declared here with the layout that
// x64 Windows uses. Entry points are looked up in ntdll at run time.
#pragma once

#include "win32.hpp"

#include <cstddef>
#include <cstdint>

namespace halvix::sysinfo::windows::nt {

using NtStatus = LONG;

inline constexpr NtStatus kStatusSuccess = 0;
inline constexpr NtStatus kStatusInfoLengthMismatch = static_cast<NtStatus>(0xC0000004);

inline constexpr ULONG kSystemProcessInformation = 5;
inline constexpr ULONG kSystemProcessorPerformanceInformation = 8;
inline constexpr ULONG kSystemPageFileInformation = 18;

struct CountedString {
  USHORT length;          // bytes, without a terminator
  USHORT maximum_length;  // bytes
  WCHAR* buffer;
};

// One logical processor's cumulative times in 100 ns units; kernel time includes idle time.
struct ProcessorPerformance {
  LARGE_INTEGER idle_time;
  LARGE_INTEGER kernel_time;
  LARGE_INTEGER user_time;
  LARGE_INTEGER dpc_time;
  LARGE_INTEGER interrupt_time;
  ULONG interrupt_count;
};
static_assert(sizeof(ProcessorPerformance) == 48);

// The fixed head of one process entry; its thread records follow it, and next_entry_offset
// leads to the next entry (0 on the last one).
struct ProcessEntry {
  ULONG next_entry_offset;
  ULONG number_of_threads;
  LARGE_INTEGER working_set_private_size;
  ULONG hard_fault_count;
  ULONG number_of_threads_high_watermark;
  ULONGLONG cycle_time;
  LARGE_INTEGER create_time;
  LARGE_INTEGER user_time;
  LARGE_INTEGER kernel_time;
  CountedString image_name;
  LONG base_priority;
  HANDLE unique_process_id;
  HANDLE inherited_from_unique_process_id;
  ULONG handle_count;
  ULONG session_id;
  ULONG_PTR unique_process_key;
  SIZE_T peak_virtual_size;
  SIZE_T virtual_size;
  ULONG page_fault_count;
  SIZE_T peak_working_set_size;
  SIZE_T working_set_size;
  SIZE_T quota_peak_paged_pool_usage;
  SIZE_T quota_paged_pool_usage;
  SIZE_T quota_peak_non_paged_pool_usage;
  SIZE_T quota_non_paged_pool_usage;
  SIZE_T pagefile_usage;
  SIZE_T peak_pagefile_usage;
  SIZE_T private_page_count;
  LARGE_INTEGER read_operation_count;
  LARGE_INTEGER write_operation_count;
  LARGE_INTEGER other_operation_count;
  LARGE_INTEGER read_transfer_count;  // bytes of the process's reads, all devices together
  LARGE_INTEGER write_transfer_count;
  LARGE_INTEGER other_transfer_count;
};
// The entry's thread records, one per thread.
struct ThreadEntry {
  LARGE_INTEGER kernel_time;
  LARGE_INTEGER user_time;
  LARGE_INTEGER create_time;
  ULONG wait_time;
  PVOID start_address;
  HANDLE client_process;
  HANDLE client_thread;
  LONG priority;
  LONG base_priority;
  ULONG context_switches;
  ULONG thread_state;
  ULONG wait_reason;
};
static_assert(sizeof(ThreadEntry) == 80);
static_assert(offsetof(ThreadEntry, thread_state) == 68);

// One logical processor's frequencies, as CallNtPowerInformation(ProcessorInformation) gives.
struct ProcessorPower {
  ULONG number;
  ULONG max_mhz;  // the rated (base) frequency
  ULONG current_mhz;
  ULONG mhz_limit;
  ULONG max_idle_state;
  ULONG current_idle_state;
};
static_assert(offsetof(ProcessEntry, create_time) == 32);
static_assert(offsetof(ProcessEntry, user_time) == 40);
static_assert(offsetof(ProcessEntry, kernel_time) == 48);
static_assert(offsetof(ProcessEntry, image_name) == 56);
static_assert(offsetof(ProcessEntry, unique_process_id) == 80);
static_assert(offsetof(ProcessEntry, working_set_size) == 144);
static_assert(offsetof(ProcessEntry, read_transfer_count) == 0xE8);
static_assert(sizeof(ProcessEntry) == 0x100);

using QuerySystemInformation = NtStatus(WINAPI*)(ULONG information_class, void* information,
                                                 ULONG length, ULONG* return_length);
using QuerySystemInformationEx = NtStatus(WINAPI*)(ULONG information_class, void* input,
                                                   ULONG input_length, void* information,
                                                   ULONG length, ULONG* return_length);

// The query calls, looked up once; each null where ntdll lacks it.
struct EntryPoints {
  QuerySystemInformation query = nullptr;
  QuerySystemInformationEx query_ex = nullptr;
};
inline EntryPoints look_up_entry_points() {
  EntryPoints found;
  if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
    found.query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
    found.query_ex = reinterpret_cast<QuerySystemInformationEx>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformationEx")));
  }
  return found;
}

// A count or time as the records give it, signed; a negative one reads as 0.
inline std::uint64_t quad(const LARGE_INTEGER& value) {
  return value.QuadPart > 0 ? static_cast<std::uint64_t>(value.QuadPart) : 0;
}

}  // namespace halvix::sysinfo::windows::nt
