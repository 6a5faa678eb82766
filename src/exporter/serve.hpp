// halvix-sample --listen: the machine read at each scrape (at most once per minimum interval),
// served over HTTP until SIGTERM or SIGINT.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "exporter/collector.hpp"
#include "exporter/listen_address.hpp"
#include "exporter/web_config.hpp"

namespace halvix::exporter {

struct ServeOptions {
  ListenAddress address;
  std::chrono::nanoseconds min_interval = std::chrono::seconds(1);
  std::size_t top_processes = 0;
  bool processes_by_pid = false;
  bool kernel_threads_apart = false;
  MachineRoots roots;
  WebConfig web;                        // TLS and basic authentication, when set
  std::string textfile_directory = {};  // *.prom files served beside our families, when set
};

// Runs until SIGTERM or SIGINT and returns the exit status: 0 after a signal, 1 when the
// address cannot be served.
int serve(const ServeOptions& options);

}  // namespace halvix::exporter
