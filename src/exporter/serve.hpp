// halvix-sample --listen: the sampler at its interval on the calling thread, each record
// rendered once as the metrics text, served over HTTP until SIGTERM or SIGINT.
#pragma once

#include <chrono>
#include <cstddef>

#include "exporter/listen_address.hpp"
#include "exporter/web_config.hpp"

namespace halvix::exporter {

struct ServeOptions {
  ListenAddress address;
  std::chrono::milliseconds interval{2000};
  std::size_t top_processes = 0;
  WebConfig web;  // TLS and basic authentication, when set
};

// Runs until SIGTERM or SIGINT and returns the exit status: 0 after a signal, 1 when the
// address cannot be served.
int serve(const ServeOptions& options);

}  // namespace halvix::exporter
