// Collection at scrape time. A scrape asks for the current text; the machine is read then, at
// most once per minimum interval, so any number of scrapers share one reading: while one is in
// flight the others wait for it. The reading runs on a thread of its own that sleeps until a
// scrape wakes it, so nobody scraping costs no processor time. A reading that fails, or that
// has not finished by the deadline, answers 503: a stuck reader shows as an endpoint that is
// down, never as a healthy one serving an old reading.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "exporter/process_groups.hpp"
#include "exporter/textfile.hpp"
#include "sysinfo/linux/linux_system.hpp"

namespace halvix::exporter {

// What the server sends for a scrape: 200 with the metrics text, or 503 with the reason.
struct Answer {
  unsigned status = 503;
  std::shared_ptr<const std::string> body;
};

// The seam between the HTTP server and whatever makes the text.
class TextSource {
 public:
  virtual ~TextSource() = default;
  // Called on the server's thread; may block, at most for the source's deadline.
  virtual Answer current() = 0;
};

struct Collected {
  bool ok = false;
  std::string text;  // the metrics, or why the machine could not be read
};

struct CollectorTiming {
  // A reading that started less than this long ago answers a scrape; 0 reads for every scrape.
  std::chrono::nanoseconds min_interval = std::chrono::seconds(1);
  // How long a scrape waits for the reading in flight before it answers 503.
  std::chrono::nanoseconds deadline = std::chrono::seconds(5);
};

class Collector final : public TextSource {
 public:
  using Collect = std::function<Collected()>;
  Collector(Collect collect, CollectorTiming timing);
  // Waits for a reading in flight to end.
  ~Collector() override;
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  Answer current() override;

 private:
  void run();

  Collect collect_;
  CollectorTiming timing_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a reading is asked for, or the stop
  std::condition_variable done_;  // a reading ended
  bool asked_ = false;
  bool in_flight_ = false;
  bool stopping_ = false;
  std::uint64_t readings_ = 0;  // readings ended so far
  Answer last_;
  std::chrono::steady_clock::time_point last_started_;
  std::thread thread_;
};

// Where the endpoint reads the machine; tests point it at fixture trees.
struct MachineRoots {
  std::string proc = "/proc";
  std::string sys = "/sys";
  // The first of these that names the system gives its name, read once.
  std::vector<std::string> os_release = {"/etc/os-release", "/usr/lib/os-release"};
  sysinfo::linux_timex::Adjtimex clock = sysinfo::linux_timex::system_adjtimex;
};

struct ScrapeOptions {
  std::size_t top_processes = 0;  // none: the process families are left out
  bool processes_by_pid = false;
  bool kernel_threads_apart = false;    // each kernel thread under its own name, not its kind's
  std::string_view version;             // this program's
  std::string textfile_directory = {};  // read at each scrape when set
};

// One scrape's reading and text: the machine read through the facility, asking for the counters
// since boot (and every process when the busiest are listed), not for the graphics processors or
// the devices' details. Made before the first scrape, it reads only the fixed facts (processors,
// the system's name) until one comes.
class MachineScrape {
 public:
  MachineScrape(const MachineRoots& roots, ScrapeOptions options);
  Collected operator()();

 private:
  void log_textfile_errors(const Textfiles& read);

  ScrapeOptions options_;
  // Made without the first refresh that the window's differences start from: nothing the
  // endpoint serves is a difference.
  sysinfo::LinuxSystem machine_;
  std::string os_;
  ProcessGroups groups_;
  // Each file's last reason to be left out, so that a reason is logged once, when it changes.
  std::unordered_map<std::string, std::string> textfile_errors_;
};

}  // namespace halvix::exporter
