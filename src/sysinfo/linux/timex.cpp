#include "sysinfo/linux/timex.hpp"

namespace halvix::sysinfo::linux_timex {

int system_adjtimex(::timex& state) { return ::adjtimex(&state); }

ClockDiscipline discipline_of(const ::timex& state, int clock_state) {
  // The offset is in nanoseconds once the daemon has asked for them (STA_NANO), else in
  // microseconds; the errors and the tick are always microseconds.
  const double offset_unit = (state.status & STA_NANO) != 0 ? 1e9 : 1e6;
  ClockDiscipline out;
  out.offset_seconds = static_cast<double>(state.offset) / offset_unit;
  // Parts per million with 16 bits of fraction.
  out.frequency_ratio = 1.0 + static_cast<double>(state.freq) / 65536.0 / 1e6;
  out.max_error_seconds = static_cast<double>(state.maxerror) / 1e6;
  out.estimated_error_seconds = static_cast<double>(state.esterror) / 1e6;
  out.status = state.status;
  // TIME_ERROR is what the kernel answers while the clock is not synchronised (STA_UNSYNC).
  out.synchronised = clock_state != TIME_ERROR;
  out.time_constant = state.constant;
  out.tick_seconds = static_cast<double>(state.tick) / 1e6;
  out.tai_offset_seconds = state.tai;
  return out;
}

std::optional<ClockDiscipline> read_clock(const Adjtimex& adjtimex) {
  if (!adjtimex) return std::nullopt;
  ::timex state{};  // modes 0: read, change nothing
  const int clock_state = adjtimex(state);
  if (clock_state < 0) return std::nullopt;
  return discipline_of(state, clock_state);
}

}  // namespace halvix::sysinfo::linux_timex
