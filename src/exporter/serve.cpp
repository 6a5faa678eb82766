#include "exporter/serve.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <optional>
#include <system_error>

#include "exporter/collector.hpp"
#include "exporter/metrics_server.hpp"
#include "project_version.hpp"

namespace halvix::exporter {

namespace {

// How long a scrape waits for the machine's reading; a reader stuck longer (a hung filesystem
// under statvfs, say) makes the endpoint answer 503 until it returns.
constexpr std::chrono::seconds kCollectionDeadline{5};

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

  MachineScrape scrape(options.roots, {.top_processes = options.top_processes,
                                       .processes_by_pid = options.processes_by_pid,
                                       .kernel_threads_apart = options.kernel_threads_apart,
                                       .version = kProjectVersion,
                                       .textfile_directory = options.textfile_directory});
  Collector collector([&scrape] { return scrape(); },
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
