#include "win32.hpp"
// clang-format off
#include <winternl.h>
// clang-format on

#include <algorithm>
#include <cstring>

#include "account_names.hpp"
#include "process_name.hpp"
#include "process_owner.hpp"
#include "processes.hpp"
#include "report.hpp"
#include "sysinfo/counter_totals.hpp"

namespace halvix::sysinfo::windows {

// The thread records are read as the system declares them.
static_assert(sizeof(SYSTEM_THREAD_INFORMATION) == sizeof(nt::ThreadEntry));
static_assert(offsetof(SYSTEM_THREAD_INFORMATION, ThreadState) ==
              offsetof(nt::ThreadEntry, thread_state));
static_assert(offsetof(SYSTEM_THREAD_INFORMATION, WaitReason) ==
              offsetof(nt::ThreadEntry, wait_reason));

namespace {

// Calls visit(entry, offset, entry_end) for each process entry of a snapshot, in order: the
// entry lies at `offset`, its thread records follow it up to `entry_end`.
template <typename Visit>
void for_each_entry(std::span<const unsigned char> snapshot, Visit visit) {
  for (std::size_t offset = 0; offset + sizeof(nt::ProcessEntry) <= snapshot.size();) {
    const auto& entry = *reinterpret_cast<const nt::ProcessEntry*>(snapshot.data() + offset);
    visit(entry, offset,
          entry.next_entry_offset != 0 ? offset + entry.next_entry_offset : snapshot.size());
    if (entry.next_entry_offset == 0) break;
    offset += entry.next_entry_offset;
  }
}

std::uint32_t handle_number(HANDLE id) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(id));
}

}  // namespace

Processes::Processes(const nt::EntryPoints& entries) : entries_(entries) {
  // Entries are read in place, and their 64-bit fields must be aligned: hence 64-bit words.
  buffer_.resize(256 * 1024 / sizeof(std::uint64_t));
}

std::size_t Processes::query() {
  if (entries_.query == nullptr) return 0;
  nt::NtStatus status = nt::kStatusSuccess;
  ULONG length = 0;
  // The table can grow between the call that measures it and the next, so leave headroom.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::size_t bytes = buffer_.size() * sizeof(std::uint64_t);
    length = 0;
    status = entries_.query(nt::kSystemProcessInformation, buffer_.data(),
                            static_cast<ULONG>(std::min<std::size_t>(bytes, 0xFFFFFFF0u)), &length);
    if (status != nt::kStatusInfoLengthMismatch) break;
    const std::size_t wanted = std::max<std::size_t>(length + length / 4 + 64 * 1024, bytes * 2);
    buffer_.resize(wanted / sizeof(std::uint64_t) + 1);
  }
  if (status != nt::kStatusSuccess) {
    report_once(failed_, "listing processes", static_cast<unsigned long>(status));
    return 0;
  }
  const std::size_t capacity = buffer_.size() * sizeof(std::uint64_t);
  return length == 0 || length > capacity ? capacity : length;
}

std::uint64_t Processes::elapsed_clock(std::span<const ProcessorTimes> times) {
  // Taken next to the snapshot, so that shares of a fully busy machine add up to 100 per
  // processor.
  if (times.empty()) return 0;
  std::uint64_t clock = 0;
  for (const auto& t : times) clock += t.kernel + t.user;
  const std::uint64_t elapsed =
      have_clock_ && clock > previous_clock_ ? clock - previous_clock_ : 0;
  previous_clock_ = clock;
  have_clock_ = true;
  return elapsed;
}

std::string Processes::owner_sid(std::uint32_t pid) {
  if (auto sid = process_user_sid(pid)) return std::move(*sid);
  // The session manager's list costs a walk of every process: once per refresh at most, and
  // only for a new process whose token is out of reach.
  if (!session_sids_read_) {
    session_sids_ = session_user_sids();
    session_sids_read_ = true;
  }
  const auto found = session_sids_.find(pid);
  return found != session_sids_.end() ? found->second : std::string();
}

void Processes::read(std::size_t filled, std::span<const ProcessorTimes> times,
                     std::vector<Process>& processes) {
  session_sids_read_ = false;
  const ProcessShare share(elapsed_clock(times), times.size());
  const auto snapshot = std::span(reinterpret_cast<const unsigned char*>(buffer_.data()), filled);
  processes.clear();
  for_each_entry(snapshot, [&](const nt::ProcessEntry&, std::size_t offset, std::size_t entry_end) {
    read_entry(snapshot, offset, entry_end, share, processes.emplace_back());
  });
  tracker_.sweep();
}

void Processes::read_entry(std::span<const unsigned char> snapshot, std::size_t offset,
                           std::size_t entry_end, const ProcessShare& share, Process& out) {
  const auto& entry = *reinterpret_cast<const nt::ProcessEntry*>(snapshot.data() + offset);
  const std::uint32_t pid = handle_number(entry.unique_process_id);
  const std::uint64_t created = nt::quad(entry.create_time);
  const std::uint64_t processor_time = nt::quad(entry.kernel_time) + nt::quad(entry.user_time);
  const std::uint64_t io_bytes =
      nt::quad(entry.read_transfer_count) + nt::quad(entry.write_transfer_count);

  const auto [kept, fresh] = tracker_.see(pid, created);
  out.cpu = fresh ? 0.0f : share(kept.processor_time, processor_time);
  // The counts come with the listing at no cost, so they are given whatever view is shown.
  out.disk_bytes = fresh ? std::nullopt : std::optional(counter_step(kept.io_bytes, io_bytes));
  if (fresh) kept.sid = owner_sid(pid);
  kept.processor_time = processor_time;
  kept.io_bytes = io_bytes;

  read_image_name(snapshot, entry);
  read_threads(snapshot, offset, entry_end, entry.number_of_threads);
  out.pid = pid;
  out.name = process_name(pid, name_scratch_);
  out.memory = static_cast<std::uint64_t>(entry.working_set_size);
  out.start_time = start_time_from_creation(created);
  out.ppid = handle_number(entry.inherited_from_unique_process_id);
  // Asked each time: a name that was still being looked up shows once it has come.
  if (kept.sid.empty()) {
    out.owner.clear();
  } else {
    AccountNames::shared().name(kept.sid, out.owner);
  }
  out.threads = entry.number_of_threads;
  out.state = state_from_threads(thread_scratch_);
}

void Processes::read_image_name(std::span<const unsigned char> snapshot,
                                const nt::ProcessEntry& entry) {
  // The name's text lies inside the same buffer; anything pointing elsewhere is not trusted.
  const auto* text = reinterpret_cast<const unsigned char*>(entry.image_name.buffer);
  const std::size_t text_bytes = entry.image_name.length & ~std::size_t{1};
  const unsigned char* end = snapshot.data() + snapshot.size();
  name_scratch_.clear();
  if (text != nullptr && text >= snapshot.data() && text + text_bytes <= end) {
    name_scratch_.resize(text_bytes / 2);
    std::memcpy(name_scratch_.data(), text, text_bytes);
  }
}

void Processes::read_threads(std::span<const unsigned char> snapshot, std::size_t offset,
                             std::size_t entry_end, std::uint32_t count) {
  // The thread records follow the entry, within it.
  thread_scratch_.clear();
  for (std::size_t at = offset + sizeof(nt::ProcessEntry);
       thread_scratch_.size() < count && at + sizeof(nt::ThreadEntry) <= entry_end;
       at += sizeof(nt::ThreadEntry)) {
    const auto* thread = reinterpret_cast<const nt::ThreadEntry*>(snapshot.data() + at);
    thread_scratch_.push_back({thread->thread_state, thread->wait_reason});
  }
}

ProcessCounts Processes::count(std::size_t filled) const {
  ProcessCounts counts;
  const auto snapshot = std::span(reinterpret_cast<const unsigned char*>(buffer_.data()), filled);
  for_each_entry(snapshot, [&counts](const nt::ProcessEntry& entry, std::size_t, std::size_t) {
    ++counts.processes;
    counts.threads += entry.number_of_threads;
  });
  return counts;
}

}  // namespace halvix::sysinfo::windows
