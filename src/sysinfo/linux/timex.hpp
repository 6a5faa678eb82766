// The kernel's clock discipline for the metrics endpoint, read with adjtimex(2) in its read-only
// form (no mode bits set), which any user may call.
#pragma once

#include <sys/timex.h>

#include <functional>
#include <optional>

#include "sysinfo/system.hpp"

namespace halvix::sysinfo::linux_timex {

// adjtimex(2): fills the state and gives the clock's state (TIME_OK ... TIME_ERROR), or -1.
// Tests give their own.
using Adjtimex = std::function<int(::timex&)>;
int system_adjtimex(::timex& state);

// The discipline from the kernel's state and return value, in seconds and ratios.
ClockDiscipline discipline_of(const ::timex& state, int clock_state);
// None when the call fails.
std::optional<ClockDiscipline> read_clock(const Adjtimex& adjtimex);

}  // namespace halvix::sysinfo::linux_timex
