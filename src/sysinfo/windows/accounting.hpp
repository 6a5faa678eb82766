// The arithmetic of the Windows facility, kept apart from the system calls so that the native
// build can test it: processor usage from cumulative times and process shares. All times are in
// the system's 100 ns units. Byte totals use the arithmetic shared by every facility
// (sysinfo/counter_totals.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvix::sysinfo::windows {

// Cumulative times of one logical processor. As the system reports them, kernel time includes
// idle time.
struct ProcessorTimes {
  std::uint64_t idle = 0;
  std::uint64_t kernel = 0;
  std::uint64_t user = 0;
};

// Percent (0 to 100) of the interval in which the processor was not idle; 0 when no time passed.
float processor_usage(const ProcessorTimes& previous, const ProcessorTimes& current);

// Percent of one logical processor: 100 x process time / processor time of all processors
// together x processor count; 0 when no processor time passed.
float process_share(std::uint64_t process_time, std::uint64_t all_processors_time,
                    std::size_t processor_count);

// A process's creation time (100 ns units since 1601) as its start time: microseconds since
// 1970, which stays below 2^53 and so survives the page's numbers; 0 for a time before 1970 (the
// system's own processes report 0).
std::uint64_t start_time_from_creation(std::uint64_t creation_time);

}  // namespace halvix::sysinfo::windows
