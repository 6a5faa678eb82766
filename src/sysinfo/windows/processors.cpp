#include "win32.hpp"
// clang-format off
#include <pdh.h>
#include <pdhmsg.h>
#include <powrprof.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <string>

#include "processors.hpp"
#include "report.hpp"
#include "text/utf16.hpp"

namespace halvix::sysinfo::windows {

// The plain reader's offsets are those of the system's declarations.
static_assert(RelationProcessorCore == layout::kRelationProcessorCore);
static_assert(RelationProcessorPackage == layout::kRelationProcessorPackage);
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Processor) +
                  offsetof(PROCESSOR_RELATIONSHIP, GroupCount) ==
              layout::kGroupCountAt);
static_assert(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Processor) +
                  offsetof(PROCESSOR_RELATIONSHIP, GroupMask) ==
              layout::kGroupMasksAt);
static_assert(sizeof(GROUP_AFFINITY) == layout::kGroupAffinitySize);

namespace {

void read_topology(ProcessorFacts& facts) {
  DWORD length = 0;
  GetLogicalProcessorInformationEx(RelationAll, nullptr, &length);
  std::vector<std::uint64_t> buffer(length / sizeof(std::uint64_t) + 1);
  length = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
  if (GetLogicalProcessorInformationEx(
          RelationAll, reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data()),
          &length)) {
    const auto bytes = std::span(reinterpret_cast<const unsigned char*>(buffer.data()), length);
    if (const auto topology = count_topology(bytes)) {
      facts.sockets = topology->sockets;
      facts.cores = topology->cores;
      facts.logical = topology->logical;
    }
  }
  if (facts.logical == 0) facts.logical = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
}

// The brand text the processor reports, as the system keeps it (often padded with spaces).
void read_model(ProcessorFacts& facts) {
  wchar_t name[256];
  DWORD size = sizeof name;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                   L"ProcessorNameString", RRF_RT_REG_SZ, nullptr, name, &size) != ERROR_SUCCESS)
    return;
  std::u16string_view text(
      reinterpret_cast<const char16_t*>(name),
      std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(name)));
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  facts.model = text::utf16_to_utf8(text);
}

}  // namespace

Processors::~Processors() {
  if (performance_query_ != nullptr) PdhCloseQuery(performance_query_);
}

void Processors::read_facts(ProcessorFacts& facts) {
  read_topology(facts);
  read_model(facts);
  if (read_power() && !power_.empty() && power_.front().max_mhz != 0)
    facts.base_hz = std::uint64_t{power_.front().max_mhz} * 1000000;
  base_hz_ = facts.base_hz.value_or(0);
  open_performance();
}

// The counter is a rate: collected once here, so that the first refresh that asks for the speed
// has an interval to measure.
void Processors::open_performance() {
  if (base_hz_ == 0 || PdhOpenQueryW(nullptr, 0, &performance_query_) != ERROR_SUCCESS) return;
  if (PdhAddEnglishCounterW(performance_query_,
                            L"\\Processor Information(_Total)\\% Processor Performance", 0,
                            &performance_counter_) != ERROR_SUCCESS ||
      PdhCollectQueryData(performance_query_) != ERROR_SUCCESS) {
    PdhCloseQuery(performance_query_);
    performance_query_ = nullptr;
    performance_counter_ = nullptr;
  }
}

// The mean over the interval since the previous collection: while no view asked for the speed,
// that is the time since it last did.
std::optional<std::uint64_t> Processors::read_speed() {
  if (performance_query_ != nullptr) {
    PDH_FMT_COUNTERVALUE value{};
    if (PdhCollectQueryData(performance_query_) != ERROR_SUCCESS ||
        PdhGetFormattedCounterValue(performance_counter_, PDH_FMT_DOUBLE | PDH_FMT_NOCAP100,
                                    nullptr, &value) != ERROR_SUCCESS ||
        (value.CStatus != PDH_CSTATUS_VALID_DATA && value.CStatus != PDH_CSTATUS_NEW_DATA))
      return std::nullopt;
    return performance_frequency(base_hz_, value.doubleValue);
  }
  if (!read_power()) return std::nullopt;
  current_mhz_.clear();
  for (const auto& p : power_) current_mhz_.push_back(p.current_mhz);
  return mean_frequency(current_mhz_);
}

std::span<const ProcessorTimes> Processors::read_times() {
  latest_read_ = query_times(latest_);
  return latest_read_ ? std::span<const ProcessorTimes>(latest_)
                      : std::span<const ProcessorTimes>();
}

void Processors::read(Readings& readings, bool speed) {
  if (!latest_read_) return;
  // A changed processor count (hot-added processors) starts a new interval from here.
  const bool comparable = latest_.size() == times_.size();
  std::vector<float>& usages = readings.processor_usages;
  usages.assign(latest_.size(), 0.0f);
  if (comparable) {
    for (std::size_t i = 0; i < usages.size(); ++i)
      usages[i] = processor_usage(times_[i], latest_[i]);
  }
  times_.swap(latest_);
  latest_read_ = false;
  readings.uptime_seconds = GetTickCount64() / 1000;
  readings.processor_speed = speed ? read_speed() : std::nullopt;
}

bool Processors::query_times(std::vector<ProcessorTimes>& out) {
  if (entries_.query == nullptr) return false;
  out.clear();
  // The plain query reports only the caller's processor group; a machine with more than 64
  // logical processors has several, each asked for in turn.
  const WORD groups = GetActiveProcessorGroupCount();
  const bool by_group = groups > 1 && entries_.query_ex != nullptr;
  for (WORD group = 0; group < (by_group ? groups : 1); ++group) {
    DWORD expected = GetActiveProcessorCount(by_group ? group : ALL_PROCESSOR_GROUPS);
    performance_buffer_.resize(std::max<DWORD>(expected, 1));
    ULONG length = 0;
    nt::NtStatus status = nt::kStatusSuccess;
    for (int attempt = 0; attempt < 4; ++attempt) {
      const auto bytes =
          static_cast<ULONG>(performance_buffer_.size() * sizeof(nt::ProcessorPerformance));
      USHORT group_number = group;
      status = by_group ? entries_.query_ex(nt::kSystemProcessorPerformanceInformation,
                                            &group_number, sizeof group_number,
                                            performance_buffer_.data(), bytes, &length)
                        : entries_.query(nt::kSystemProcessorPerformanceInformation,
                                         performance_buffer_.data(), bytes, &length);
      if (status != nt::kStatusInfoLengthMismatch) break;
      performance_buffer_.resize(performance_buffer_.size() * 2);
    }
    if (status != nt::kStatusSuccess) {
      report_once(times_failed_, "reading processor times", static_cast<unsigned long>(status));
      return false;
    }
    const std::size_t count = std::min<std::size_t>(length / sizeof(nt::ProcessorPerformance),
                                                    performance_buffer_.size());
    for (std::size_t i = 0; i < count; ++i) {
      const auto& p = performance_buffer_[i];
      out.push_back({nt::quad(p.idle_time), nt::quad(p.kernel_time), nt::quad(p.user_time)});
    }
  }
  return !out.empty();
}

// One record per installed processor, as the call requires: more than are active where some
// are parked, offline or yet to be hot-added. Those report no frequency and are left out of the
// mean.
bool Processors::read_power() {
  const DWORD installed = std::max({GetMaximumProcessorCount(ALL_PROCESSOR_GROUPS),
                                    GetActiveProcessorCount(ALL_PROCESSOR_GROUPS), DWORD{1}});
  power_.assign(installed, nt::ProcessorPower{});
  const auto bytes = static_cast<ULONG>(power_.size() * sizeof(nt::ProcessorPower));
  const LONG status =
      CallNtPowerInformation(ProcessorInformation, nullptr, 0, power_.data(), bytes);
  if (status != 0) {
    report_once(power_failed_, "CallNtPowerInformation", static_cast<unsigned long>(status));
    power_.clear();
    return false;
  }
  return true;
}

}  // namespace halvix::sysinfo::windows
