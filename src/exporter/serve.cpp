#include "exporter/serve.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <optional>
#include <system_error>

#include "exporter/collector.hpp"
#include "exporter/exposition.hpp"
#include "exporter/metrics_server.hpp"
#include "exporter/process_groups.hpp"
#include "project_version.hpp"

namespace halvix::exporter {

namespace {

// How long a scrape waits for the machine's reading; a reader stuck longer (a hung filesystem
// under statvfs, say) makes the endpoint answer 503 until it returns.
constexpr std::chrono::seconds kCollectionDeadline{5};

double since_epoch(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

int serve(const ServeOptions& options) {
  // SIGTERM and SIGINT are blocked in every thread (the others inherit the mask) and taken only
  // by the wait at the end: nothing runs between scrapes.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // A client that goes away mid-response must not end the program.
  ::signal(SIGPIPE, SIG_IGN);

  sysinfo::KernelReader reader(options.roots);
  ProcessGroups groups({.top = options.top_processes, .by_pid = options.processes_by_pid});
  sysinfo::KernelReading reading;
  const bool with_processes = options.top_processes > 0;
  Collector collector(
      [&]() -> Collected {
        const auto wall = std::chrono::system_clock::now();
        const auto started = std::chrono::steady_clock::now();
        if (!reader.read(reading, with_processes))
          return {false, "The machine could not be read: /proc/stat or /proc/meminfo failed.\n"};
        if (with_processes) groups.update(reading.process_list, started);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        return {true, render_metrics({.kernel = reading,
                                      .facts = reader.facts(),
                                      .os = reader.os(),
                                      .version = kProjectVersion,
                                      .processes = with_processes ? &groups.listed() : nullptr,
                                      .by_pid = options.processes_by_pid,
                                      .duration_seconds = took.count(),
                                      .timestamp_seconds = since_epoch(wall)})};
      },
      {.min_interval = options.min_interval, .deadline = kCollectionDeadline});

  std::optional<MetricsServer> server;
  try {
    server.emplace(options.address, collector, ServerLimits{}, options.web);
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "halvix-sample: cannot listen on %s: %s\n",
                 format_address(options.address.get()).c_str(), error.code().message().c_str());
    return 1;
  }
  // The bound address, with the port the system chose when 0 was asked for.
  std::printf("halvix-sample: serving %s://%s/metrics\n", options.web.tls() ? "https" : "http",
              format_address(server->address().get()).c_str());
  std::fflush(stdout);

  int taken = 0;
  while (sigwait(&stop, &taken) != 0) {
  }
  return 0;
}

}  // namespace halvix::exporter
