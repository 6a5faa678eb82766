// halvix-sample: the sampler without a window, printing each record as one line of JSON, or
// serving the latest one as Prometheus metrics (--listen).
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "monitor/metrics_sampler.hpp"
#include "sysinfo/system.hpp"
#if HALVIX_HAVE_EXPORTER
#include "exporter/serve.hpp"
#endif

namespace {

constexpr std::string_view kUsage =
    "usage: halvix-sample [--count N] [--interval-ms M]\n"
    "       halvix-sample --listen [HOST:]PORT [--processes N] [--interval-ms M]\n"
    "Samples the machine N times (default 1), M milliseconds apart (default 2000), and prints\n"
    "each record as one line of JSON; every record covers the interval before it.\n"
    "  --count N           number of records; 0 prints records until the program is stopped\n"
    "  --interval-ms M     pause before each record, in milliseconds\n"
    "  --listen [HOST:]PORT  sample until SIGTERM or SIGINT and serve the latest sample as\n"
    "                      Prometheus metrics at http://HOST:PORT/metrics (Linux only); HOST is\n"
    "                      an IPv4 address or an IPv6 address in brackets, 127.0.0.1 when left\n"
    "                      out; port 0 takes a free port, printed at the start\n"
    "  --processes N       with --listen: also the N busiest processes, by processor share\n"
    "Values may also be given as --count=N, --interval-ms=M and so on.\n";

// Busiest processes that --processes may ask for: each costs two series per scrape.
constexpr std::uint64_t kMaxProcesses = 1000;

// Milliseconds that still fit in the nanosecond count the sampler sleeps for.
constexpr std::uint64_t kMaxIntervalMs = 9'223'372'036'854ULL;

int usage_error(const std::string& message) {
  std::fprintf(stderr, "halvix-sample: %s\n%.*s", message.c_str(), static_cast<int>(kUsage.size()),
               kUsage.data());
  return 2;
}

// A whole decimal number with nothing around it: no sign, no space, no trailing junk.
bool parse_count(std::string_view text, std::uint64_t max, std::uint64_t& value, std::string& why) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec == std::errc::invalid_argument || ptr != end) {
    why = "is not a whole number";
    return false;
  }
  if (ec == std::errc::result_out_of_range || value > max) {
    why = "is too large (at most " + std::to_string(max) + ")";
    return false;
  }
  return true;
}

// What the command line asks for.
struct Options {
  std::uint64_t count = 1;
  std::uint64_t interval_ms = 2000;
  std::uint64_t processes = 0;
  bool count_given = false;
  bool processes_given = false;
  std::string_view listen;
};

// Reads the command line into `options`; an exit status when the program ends here (help, or a
// usage error already printed).
std::optional<int> parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return 0;
    }
    std::string_view flag = arg;
    std::string_view value;
    bool has_value = false;
    if (const std::size_t eq = arg.find('=');
        eq != std::string_view::npos && arg.starts_with("--")) {
      flag = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    std::uint64_t* target = nullptr;
    std::uint64_t max = UINT64_MAX;
    if (flag == "--count") {
      target = &options.count;
      options.count_given = true;
    } else if (flag == "--interval-ms") {
      target = &options.interval_ms;
      max = kMaxIntervalMs;
    } else if (flag == "--processes") {
      target = &options.processes;
      max = kMaxProcesses;
      options.processes_given = true;
    } else if (flag != "--listen") {
      return usage_error("unknown argument '" + std::string(arg) + "'");
    }
    if (!has_value) {
      if (i + 1 >= argc) return usage_error("missing value for " + std::string(flag));
      value = argv[++i];
    }
    if (target == nullptr) {
      options.listen = value;
      if (options.listen.empty()) return usage_error("missing value for --listen");
      continue;
    }
    std::string why;
    if (!parse_count(value, max, *target, why)) {
      return usage_error("value '" + std::string(value) + "' for " + std::string(flag) + " " + why);
    }
  }
  return std::nullopt;
}

int run_listen(const Options& options) {
  if (options.count_given)
    return usage_error("--count does not apply to --listen, which runs until stopped");
#if HALVIX_HAVE_EXPORTER
  std::string why;
  const auto address = halvix::exporter::parse_listen_address(options.listen, why);
  if (!address)
    return usage_error("address '" + std::string(options.listen) + "' for --listen " + why);
  if (options.interval_ms == 0) return usage_error("--listen needs an --interval-ms above 0");
  return halvix::exporter::serve({*address, std::chrono::milliseconds(options.interval_ms),
                                  static_cast<std::size_t>(options.processes)});
#else
  std::fputs(
      "halvix-sample: --listen is not available on Windows; the metrics endpoint runs on "
      "Linux only\n",
      stderr);
  return 2;
#endif
}

int run_print(const Options& options) {
  if (options.processes_given) return usage_error("--processes applies only with --listen");
  bool write_failed = false;
  halvix::monitor::SamplerDeps deps;
  deps.interval = std::chrono::milliseconds(options.interval_ms);
  // No view to follow: every figure, the costly ones included.
  deps.request = [] {
    return halvix::sysinfo::Request{
        .processor_speed = true, .process_io = true, .device_details = true};
  };
  deps.emit = [&write_failed](std::string_view, const std::string& json) {
    // Flushed per line so that a reader on a pipe sees each record as it is made.
    const bool ok = std::fwrite(json.data(), 1, json.size(), stdout) == json.size() &&
                    std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
    write_failed = write_failed || !ok;
    return ok;
  };
  halvix::monitor::MetricsSampler sampler(std::move(deps));
  sampler.start();
  for (std::uint64_t n = 0; options.count == 0 || n < options.count; ++n) {
    sampler.run_cycle();
    if (write_failed) {
      std::fputs("halvix-sample: cannot write to standard output\n", stderr);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  halvix::sysinfo::raise_open_file_limit();  // the sampler holds every process's files open
  Options options;
  if (const auto status = parse_options(argc, argv, options)) return *status;
  return options.listen.empty() ? run_print(options) : run_listen(options);
}
