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

// Turns the command line into one of two runs and reports the outcome as the exit status.
// parse_options fills an Options, and main then picks run_listen when a listen address was given
// and run_print otherwise. Each of the two first refuses the flags that belong only to the other,
// before it starts any work. Usage mistakes go through usage_error and end with status 2, while a
// refused web configuration or a failed write to standard output ends with 1.
constexpr std::string_view kUsage =
    "usage: halvix-sample [--count N] [--interval-ms M]\n"
    "       halvix-sample --listen [HOST:]PORT [--min-interval D] [--processes N\n"
    "                     [--process-labels name|pid] [--kernel-threads-apart]]\n"
    "                     [--web-config FILE]\n"
    "                     [--textfile-directory DIR]\n"
    "Samples the machine N times (default 1), M milliseconds apart (default 2000), and prints\n"
    "each record as one line of JSON; every record covers the interval before it.\n"
    "  --count N           number of records; 0 prints records until the program is stopped\n"
    "  --interval-ms M     pause before each record, in milliseconds\n"
    "  --listen [HOST:]PORT  serve Prometheus metrics at http://HOST:PORT/metrics until SIGTERM\n"
    "                      or SIGINT, reading the machine when scraped (Linux only); HOST is an\n"
    "                      IPv4 address or an IPv6 address in brackets, 127.0.0.1 when left out;\n"
    "                      port 0 takes a free port, printed at the start\n"
    "  --min-interval D    with --listen: scrapes within D of a reading share it (default 1s;\n"
    "                      D is 0, a number of seconds with s, or of milliseconds with ms)\n"
    "  --processes N       with --listen: also the N busiest process names\n"
    "  --process-labels L  with --processes: name (default) groups processes by name, pid\n"
    "                      lists each process\n"
    "  --kernel-threads-apart  with --processes: each kernel thread under its own name\n"
    "                      (kworker/3:1-events) rather than its kind's (kworker)\n"
    "  --web-config FILE   with --listen: TLS and basic authentication as the file sets them\n"
    "                      (tls_server_config, basic_auth_users with bcrypt hashes)\n"
    "  --textfile-directory DIR  with --listen: also the metrics of DIR's *.prom files, read\n"
    "                      at each scrape; a file that is not well formed is left out\n"
    "Values may also be given as --count=N, --interval-ms=M and so on.\n";

// Busiest processes that --processes may ask for: each costs two series per scrape.
constexpr std::uint64_t kMaxProcesses = 1000;

// Milliseconds that still fit in the nanosecond count the sampler sleeps for.
constexpr std::uint64_t kMaxIntervalMs = 9'223'372'036'854ULL;
// A minimum interval longer than an hour would serve readings older than any scrape expects.
constexpr std::uint64_t kMaxMinIntervalMs = 3'600'000;

// Hands back the exit status so that callers can write `return usage_error(...)`; in parse_options
// the 2 becomes an engaged optional, which ends the program. The usage text is printed with an
// explicit length because a string_view carries no promise of a terminating zero.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "halvix-sample: %s\n%.*s", message.c_str(), static_cast<int>(kUsage.size()),
               kUsage.data());
  return 2;
}

// A whole decimal number with nothing around it: no sign, no space, no trailing junk.
bool parse_count(std::string_view text, std::uint64_t max, std::uint64_t& value, std::string& why) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Tested before the range so that junk wins over size: "12x" stops at the x, leaving ptr short
  // of end, and "-1" is invalid for an unsigned target. A number too big for 64 bits still has ptr
  // at the end and falls through to the next test.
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

// A duration of --min-interval in milliseconds: 0, "<N>s" or "<N>ms".
bool parse_duration_ms(std::string_view text, std::uint64_t& ms, std::string& why) {
  std::uint64_t scale = 0;
  if (text.ends_with("ms")) {
    text.remove_suffix(2);
    scale = 1;
  } else if (text.ends_with("s")) {
    text.remove_suffix(1);
    scale = 1000;
  } else if (text != "0") {
    why = "needs a unit: s or ms";
    return false;
  }
  // Capping the bare number first keeps the multiplication below from overflowing: at most
  // 3,600,000 * 1000, far inside 64 bits. "4000s" passes here and is caught by the second check as
  // 4,000,000 ms.
  if (!parse_count(text, kMaxMinIntervalMs, ms, why)) return false;
  // The scale is still 0 only for the plain text "0", where multiplying by 1 leaves the zero as it
  // is.
  ms *= scale == 0 ? 1 : scale;
  if (ms > kMaxMinIntervalMs) {
    why = "is too long (at most 3600s)";
    return false;
  }
  return true;
}

// What the command line asks for.
struct Options {
  std::uint64_t count = 1;
  std::uint64_t interval_ms = 2000;
  std::uint64_t processes = 0;
  std::uint64_t min_interval_ms = 1000;
  // Records that a flag appeared at all, which the number cannot show: `--count 1` leaves the same
  // value as the default. The two run functions use these to reject flags that do not fit the
  // mode.
  bool count_given = false;
  bool interval_given = false;
  bool processes_given = false;
  bool min_interval_given = false;
  bool kernel_threads_apart = false;
  // These views point into argv, so they stay valid for the whole run without copies. Empty means
  // the flag was not given, which holds because parse_options refuses an empty value.
  std::string_view process_labels;
  std::string_view listen;
  std::string_view web_config;
  std::string_view textfile_directory;
#if HALVIX_TEST_ROOTS
  std::string_view proc_root = "/proc";
  std::string_view sys_root = "/sys";
#endif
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
    // Only the first '=' splits, so a value may contain more of them. An argument without the
    // leading dashes is not split and ends up as an unknown argument.
    if (const std::size_t eq = arg.find('=');
        eq != std::string_view::npos && arg.starts_with("--")) {
      flag = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    if (flag == "--kernel-threads-apart") {
      // A switch: it takes no value.
      if (has_value) return usage_error("--kernel-threads-apart takes no value");
      options.kernel_threads_apart = true;
      continue;
    }
    std::uint64_t* target = nullptr;
    // The listen address is the default destination, which is why `--listen` has no branch of its
    // own below and appears only in the test for unknown flags. A null `target` marks a text
    // option.
    std::string_view* text_target = &options.listen;
    std::uint64_t max = UINT64_MAX;
    if (flag == "--count") {
      target = &options.count;
      options.count_given = true;
    } else if (flag == "--interval-ms") {
      target = &options.interval_ms;
      max = kMaxIntervalMs;
      options.interval_given = true;
    } else if (flag == "--min-interval") {
      target = &options.min_interval_ms;
      options.min_interval_given = true;
    } else if (flag == "--process-labels") {
      text_target = &options.process_labels;
#if HALVIX_TEST_ROOTS
    } else if (flag == "--proc-root") {
      text_target = &options.proc_root;
    } else if (flag == "--sys-root") {
      text_target = &options.sys_root;
#endif
    } else if (flag == "--processes") {
      target = &options.processes;
      max = kMaxProcesses;
      options.processes_given = true;
    } else if (flag == "--web-config") {
      text_target = &options.web_config;
    } else if (flag == "--textfile-directory") {
      text_target = &options.textfile_directory;
    } else if (flag != "--listen") {
      return usage_error("unknown argument '" + std::string(arg) + "'");
    }
    if (!has_value) {
      if (i + 1 >= argc) return usage_error("missing value for " + std::string(flag));
      // Consumes the next argument whatever it looks like: `--count --help` tries to read "--help"
      // as the number and fails, rather than printing the help.
      value = argv[++i];
    }
    if (target == nullptr) {
      *text_target = value;
      // An empty value such as `--listen=` must not pass, because main and the run functions read
      // an empty view as "flag not given".
      if (value.empty()) return usage_error("missing value for " + std::string(flag));
      continue;
    }
    std::string why;
    // The destination's address selects the parser: the minimum interval alone takes a unit and
    // has its own limit, so `max` plays no part for it.
    const bool parsed = target == &options.min_interval_ms ? parse_duration_ms(value, *target, why)
                                                           : parse_count(value, max, *target, why);
    if (!parsed) {
      return usage_error("value '" + std::string(value) + "' for " + std::string(flag) + " " + why);
    }
  }
  return std::nullopt;
}

// Every combination of flags is checked before the web configuration is loaded, so a usage mistake
// is reported without that file being touched.
int run_listen(const Options& options) {
  if (options.count_given)
    return usage_error("--count does not apply to --listen, which runs until stopped");
#if HALVIX_HAVE_EXPORTER
  std::string why;
  const auto address = halvix::exporter::parse_listen_address(options.listen, why);
  if (!address)
    return usage_error("address '" + std::string(options.listen) + "' for --listen " + why);
  if (options.interval_given)
    return usage_error(
        "--interval-ms does not apply to --listen, which reads the machine when it is scraped "
        "(see --min-interval)");
  // Kept apart from its default: empty means the flag was absent, so the checks below can tell
  // that from an explicit "name".
  const std::string_view labels = options.process_labels;
  if (!labels.empty() && !options.processes_given)
    return usage_error("--process-labels applies only with --processes");
  if (options.kernel_threads_apart && !options.processes_given)
    return usage_error("--kernel-threads-apart applies only with --processes");
  if (!labels.empty() && labels != "name" && labels != "pid")
    return usage_error("value '" + std::string(labels) +
                       "' for --process-labels is not name or pid");
  halvix::exporter::WebConfig web;
  if (!options.web_config.empty()) {
    auto loaded = halvix::exporter::load_web_config(std::string(options.web_config), why);
    if (!loaded) {
      std::fprintf(stderr, "halvix-sample: --web-config %s\n", why.c_str());
      return 1;
    }
    // The file is judged together with the listen address, so a configuration that loads can still
    // be refused for this address. A non-empty string is the reason and stops the program before
    // serving.
    if (const std::string refusal = halvix::exporter::refusal_on(*loaded, *address);
        !refusal.empty()) {
      std::fprintf(stderr, "halvix-sample: --web-config %s: %s\n",
                   std::string(options.web_config).c_str(), refusal.c_str());
      return 1;
    }
    web = std::move(*loaded);
  }
  // Flags left out arrive as their defaults: zero processes, a 1000 ms minimum interval, and
  // grouping by name, since an empty label choice is not "pid". `web` is moved from here and must
  // not be used afterwards.
  halvix::exporter::ServeOptions serve{
      .address = *address,
      .min_interval = std::chrono::milliseconds(options.min_interval_ms),
      .top_processes = static_cast<std::size_t>(options.processes),
      .processes_by_pid = labels == "pid",
      .kernel_threads_apart = options.kernel_threads_apart,
      .roots = {},
      .web = std::move(web),
      .textfile_directory = std::string(options.textfile_directory),
  };
#if HALVIX_TEST_ROOTS
  serve.roots.proc = options.proc_root;
  serve.roots.sys = options.sys_root;
#endif
  return halvix::exporter::serve(serve);
#else
  std::fputs(
      "halvix-sample: --listen is not available on Windows; the metrics endpoint runs on "
      "Linux only\n",
      stderr);
  return 2;
#endif
}

// Reached only with an empty listen address, so each flag tested first would otherwise be silently
// ignored.
int run_print(const Options& options) {
  if (options.processes_given) return usage_error("--processes applies only with --listen");
  if (!options.web_config.empty()) return usage_error("--web-config applies only with --listen");
  if (!options.textfile_directory.empty())
    return usage_error("--textfile-directory applies only with --listen");
  if (options.min_interval_given) return usage_error("--min-interval applies only with --listen");
  if (!options.process_labels.empty())
    return usage_error("--process-labels applies only with --listen");
  if (options.kernel_threads_apart)
    return usage_error("--kernel-threads-apart applies only with --listen");
  // Declared before the sampler because the emit callback keeps a reference to it; locals are
  // destroyed in reverse order, so the flag outlives the sampler.
  bool write_failed = false;
  halvix::monitor::SamplerDeps deps;
  deps.interval = std::chrono::milliseconds(options.interval_ms);
  // No view to follow: every figure, the costly ones included, each record read afresh.
  deps.request = [] {
    return halvix::sysinfo::Request{.processor_speed = true,
                                    .process_io = true,
                                    .device_details = true,
                                    .gpu_figures = true,
                                    .filesystems = true};
  };
  deps.filesystem_span = {};
  deps.emit = [&write_failed](std::string_view, const std::string& json) {
    // Flushed per line so that a reader on a pipe sees each record as it is made.
    const bool ok = std::fwrite(json.data(), 1, json.size(), stdout) == json.size() &&
                    std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
    // Once set it stays set, so a later successful write cannot hide a lost record. The loop below
    // reads it after each cycle.
    write_failed = write_failed || !ok;
    return ok;
  };
  halvix::monitor::MetricsSampler sampler(std::move(deps));
  sampler.start();
  // With a count of 0 the first condition stays true and only a failed write leaves the loop;
  // `--count 3` runs cycles for n = 0, 1 and 2.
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
  // Tests whether a status is present, not its value: help returns 0, which still ends the program
  // here.
  if (const auto status = parse_options(argc, argv, options)) return *status;
  return options.listen.empty() ? run_print(options) : run_listen(options);
}
