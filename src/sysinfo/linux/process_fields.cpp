/*
 * Turns text already read from /proc into values: a state letter into a ProcessState, and two byte
 * counters into one sum.
 */
#include "sysinfo/linux/process_fields.hpp"

#include "sysinfo/linux/proc_text.hpp"

namespace halvix::sysinfo::linux_process {

ProcessState state_from_letter(char letter) {
  switch (letter) {
    case 'R':
      return ProcessState::running;
    case 'D':
      return ProcessState::disk_wait;
    case 'I':
      return ProcessState::idle;
    case 'T':
    // A stop under a tracer ('t') counts as stopped too.
    case 't':
      return ProcessState::stopped;
    case 'Z':
    case 'X':
      return ProcessState::zombie;
    default:
      return ProcessState::sleeping;
  }
}

std::optional<std::uint64_t> parse_io(std::string_view io) {
  const auto read = proc_text::keyed_value(io, "read_bytes");
  const auto write = proc_text::keyed_value(io, "write_bytes");
  if (!read || !write) return std::nullopt;
  const auto r = proc_text::leading_number(*read);
  const auto w = proc_text::leading_number(*write);
  if (!r || !w) return std::nullopt;
  // Compared before adding, since the unsigned sum would wrap: UINT64_MAX and 1 give UINT64_MAX,
  // not 0.
  return *r > UINT64_MAX - *w ? UINT64_MAX : *r + *w;
}

}  // namespace halvix::sysinfo::linux_process
