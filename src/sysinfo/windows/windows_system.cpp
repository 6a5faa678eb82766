/*
 * Serves a refresh by taking the process snapshot first, the processor times right after it, and
 * then letting the parts write their areas into the shared readings_. The native entry points are
 * looked up once, at construction, and handed to the processor, memory and process parts. A
 * request for processes alone ends after the process step.
 */
#include "windows_system.hpp"

#include <optional>
#include <span>

#include "filesystems.hpp"
#include "report.hpp"

namespace halvix::sysinfo {

using namespace windows;

namespace {

nt::EntryPoints entry_points() {
  const nt::EntryPoints found = nt::look_up_entry_points();
  bool reported = false;
  if (found.query == nullptr) report_once(reported, "looking up NtQuerySystemInformation", 0);
  return found;
}

}  // namespace

// entries_ must stay declared ahead of the three parts built from it, since members are
// initialised in declaration order.
WindowsSystem::WindowsSystem()
    : entries_(entry_points()), processors_(entries_), memory_(entries_), processes_(entries_) {
  processors_.read_facts(facts_);
}

void WindowsSystem::read(const Request& request) {
  // Zero covers a failed query too: a count then becomes nullopt rather than 0.
  const std::size_t filled = request.processes == ProcessDemand::none ? 0 : processes_.query();
  const std::span<const ProcessorTimes> times = processors_.read_times();
  if (request.processes == ProcessDemand::count)
    readings_.counts = filled != 0 ? std::optional(processes_.count(filled)) : std::nullopt;
  // A failed snapshot keeps the last one rather than show an empty machine.
  if (request.processes == ProcessDemand::list && filled != 0)
    processes_.read(filled, times, readings_.processes);
  if (request.processes_alone) return;
  processors_.read(readings_, request.processor_speed);
  memory_.read(readings_);
  network_.read(readings_, request.device_details);
  disks_.read(readings_, request.device_details);
  gpus_.read(readings_.gpus, request.gpu_figures);
  power_.read(readings_.power);
  if (request.filesystems) read_filesystems(readings_.filesystems);
}

// Handles have no small per-process limit to raise, and the snapshot holds none between refreshes.
void raise_open_file_limit() {}

std::unique_ptr<System> make_system() { return std::make_unique<FirstRefreshed<WindowsSystem>>(); }

}  // namespace halvix::sysinfo
