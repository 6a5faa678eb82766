/*
 * Fills the memory readings in three steps: physical memory, then commit and cache, then the page
 * files. A failure of the first is reported and ends the reading, while a failure of a later one
 * leaves its own fields as they were. The page file buffer outlives the call, so a size once
 * reached serves the next refresh.
 */
#include "win32.hpp"
// clang-format off
#include <psapi.h>
#include <winternl.h>
// clang-format on

#include <algorithm>
#include <span>

#include "memory.hpp"
#include "memory_facts.hpp"
#include "report.hpp"

namespace halvix::sysinfo::windows {

// The plain reader's record is the system's.
static_assert(sizeof(SYSTEM_PAGEFILE_INFORMATION) == layout::kPageFileRecord);

void Memory::read(Readings& readings) {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) {
    report_once(failed_, "GlobalMemoryStatusEx", GetLastError());
    return;
  }
  readings.total_memory = status.ullTotalPhys;
  readings.available_memory = status.ullAvailPhys;
  read_detail(readings.memory);
}

void Memory::read_detail(MemoryDetail& memory) {
  PERFORMANCE_INFORMATION performance{};
  performance.cb = sizeof performance;
  if (GetPerformanceInfo(&performance, sizeof performance)) {
    // The counts are in pages; multiplying in 64 bits keeps totals above 4 GiB whole even where
    // SIZE_T has 32.
    const std::uint64_t page = performance.PageSize;
    memory.committed = std::uint64_t{performance.CommitTotal} * page;
    memory.cached = std::uint64_t{performance.SystemCache} * page;
  }
  if (entries_.query == nullptr) return;
  if (page_file_buffer_.empty()) page_file_buffer_.resize(512);
  ULONG length = 0;
  nt::NtStatus status = nt::kStatusInfoLengthMismatch;
  // The initial mismatch status lets the first attempt run. A new buffer holds 512 words, 4096
  // bytes, so the attempts offer 4096, 8192, 16384 and 32768 bytes.
  for (int attempt = 0; attempt < 4 && status == nt::kStatusInfoLengthMismatch; ++attempt) {
    status = entries_.query(nt::kSystemPageFileInformation, page_file_buffer_.data(),
                            static_cast<ULONG>(page_file_buffer_.size() * sizeof(std::uint64_t)),
                            &length);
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
  memory.swap_total = files.total;
  memory.swap_used = files.used;
}

}  // namespace halvix::sysinfo::windows
