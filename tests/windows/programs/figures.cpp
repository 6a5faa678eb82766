// Prints what the facility itself holds after two refreshes one second apart, as one line of
// JSON: the figures that the sampler's record folds away (the processor list, the byte totals).
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "monitor/metrics.hpp"
#include "sysinfo/system.hpp"

int main() {
  using halvix::monitor::append_json_float;
  auto system = halvix::sysinfo::make_system();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  system->refresh_processors();
  system->refresh_memory();
  system->refresh_processes();
  system->refresh_io();

  std::string out = "{\"processors\":[";
  for (std::size_t i = 0; i < system->processor_usages().size(); ++i) {
    if (i > 0) out += ',';
    append_json_float(out, system->processor_usages()[i]);
  }
  const auto io = system->io_totals();
  out += "],\"total_memory\":" + std::to_string(system->total_memory()) +
         ",\"available_memory\":" + std::to_string(system->available_memory()) +
         ",\"processes\":" + std::to_string(system->processes().size()) +
         ",\"net_rx\":" + std::to_string(io.net_rx) + ",\"net_tx\":" + std::to_string(io.net_tx) +
         ",\"disk_read\":" + std::to_string(io.disk_read) +
         ",\"disk_write\":" + std::to_string(io.disk_write) + "}\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}
