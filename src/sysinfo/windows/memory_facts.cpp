/*
 * Walks a chain of page file records by their offsets and adds up their page counts as bytes.
 */
#include "memory_facts.hpp"

#include "read_at.hpp"

namespace halvix::sysinfo::windows {

PageFiles sum_page_files(std::span<const unsigned char> records, std::uint64_t page_size) {
  PageFiles sum;
  for (std::size_t at = 0; at + layout::kPageFileRecord <= records.size();) {
    sum.total += std::uint64_t{read_at<std::uint32_t>(records, at + 4)} * page_size;
    sum.used += std::uint64_t{read_at<std::uint32_t>(records, at + 8)} * page_size;
    // The step counts from this record's start; 0 marks the last.
    const auto next = read_at<std::uint32_t>(records, at);
    if (next == 0) break;
    at += next;
  }
  return sum;
}

}  // namespace halvix::sysinfo::windows
