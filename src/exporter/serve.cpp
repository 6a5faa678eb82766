#include "exporter/serve.hpp"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <stop_token>
#include <system_error>

#include "exporter/exposition.hpp"
#include "exporter/latest_text.hpp"
#include "exporter/metrics_server.hpp"
#include "monitor/metrics_sampler.hpp"

namespace halvix::exporter {

namespace {

// SIGTERM and SIGINT are blocked in every thread (the server's threads inherit the mask) and
// taken only by the sampler's pause, which then requests the stop: the cycle ends without
// measuring, and the loop with it.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  }

  // Sleeps for the duration or until a stop signal.
  void sleep_for(std::chrono::nanoseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!stop_.stop_requested()) {
      const auto left = until - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds::zero()) break;
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
      const timespec timeout{static_cast<std::time_t>(seconds.count()),
                             static_cast<long>((left - seconds).count())};
      if (sigtimedwait(&set_, nullptr, &timeout) >= 0) stop_.request_stop();
      // EAGAIN: the time is up; EINTR: another signal, sleep on.
    }
  }
  std::stop_token token() const { return stop_.get_token(); }

 private:
  sigset_t set_;
  std::stop_source stop_;
};

}  // namespace

int serve(const ServeOptions& options) {
  StopSignals signals;
  // A client that goes away mid-response must not end the program.
  ::signal(SIGPIPE, SIG_IGN);

  LatestText latest;
  std::optional<MetricsServer> server;
  try {
    server.emplace(options.address, latest);
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "halvix-sample: cannot listen on %s: %s\n",
                 format_address(options.address.get()).c_str(), error.code().message().c_str());
    return 1;
  }
  // The bound address, with the port the system chose when 0 was asked for.
  std::printf("halvix-sample: serving http://%s/metrics\n",
              format_address(server->address().get()).c_str());
  std::fflush(stdout);

  monitor::SamplerDeps deps;
  deps.interval = options.interval;
  // The current frequency costs a read per processor; every process's I/O counters would cost a
  // read per process, and no metric shows them.
  deps.request = [] { return sysinfo::Request{.processor_speed = true, .process_io = false}; };
  deps.sleep = [&signals](std::chrono::nanoseconds d) { signals.sleep_for(d); };
  deps.on_sample = [&](const monitor::SystemMetrics& sample) {
    latest.publish(render_metrics(sample, options.top_processes));
  };
  monitor::MetricsSampler sampler(std::move(deps));
  sampler.run(signals.token());
  return 0;
}

}  // namespace halvix::exporter
