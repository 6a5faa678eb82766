// halvix-sample as a user runs it.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

struct SampleRun {
  int status = -1;
  std::string out;
};

SampleRun run_sample(const std::string& args) {
  SampleRun r;
  const std::string command = std::string("'") + HALVIX_SAMPLE_PATH + "' " + args + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
  const int status = ::pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Whitespace outside string literals; names may of course hold spaces.
bool has_layout_whitespace(const std::string& json) {
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      return true;
    }
  }
  return false;
}

TEST(SampleCli, BadArgumentsAreUsageErrors) {
  for (const char* args :
       {"--count", "--count abc", "--count -1", "--count +1", "--count 1x", "--count ''",
        "--count=", "--count 99999999999999999999999", "--interval-ms",
        "--interval-ms 9223372036855", "--interval-ms 1.5", "--bogus", "stray", "-c 1",
        // The metrics endpoint: a bad address, options that do not go with it, or only with it.
        "--listen", "--listen=", "--listen abc", "--listen 65536", "--listen ::1:9479",
        "--listen localhost:9479", "--listen 0 --count 1", "--listen 0 --interval-ms 0",
        "--listen 0 --processes x", "--listen 0 --processes 1001", "--processes 3",
        // It reads the machine when scraped: no sampling interval, a minimum one instead.
        "--listen 0 --interval-ms 2000", "--listen 0 --min-interval 5",
        "--listen 0 --min-interval 2h", "--listen 0 --min-interval 3601s",
        "--listen 0 --min-interval -1s", "--min-interval 1s", "--listen 0 --process-labels pid",
        "--listen 0 --processes 3 --process-labels comm", "--process-labels name",
        "--textfile-directory /tmp", "--listen 0 --textfile-directory=",
        // A switch of the process groups: with them only, and without a value.
        "--kernel-threads-apart", "--listen 0 --kernel-threads-apart",
        "--listen 0 --processes 3 --kernel-threads-apart=yes"}) {
    const SampleRun r = run_sample(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_TRUE(r.out.empty()) << args << ": printed a record";
  }
}

TEST(SampleCli, PrintsOneCompactRecordPerLine) {
  const SampleRun r = run_sample("--count 2 --interval-ms=50");
  ASSERT_EQ(r.status, 0);
  std::istringstream lines(r.out);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_FALSE(has_layout_whitespace(line)) << "not compact";
    const auto record = nlohmann::ordered_json::parse(line);
    EXPECT_EQ(record.begin().key(), "cpu_usage");
    // The nine keys of the first record form, then the later figures.
    EXPECT_EQ(std::next(record.begin(), 8).key(), "all_processes");
    EXPECT_EQ(std::prev(record.end(), 8).key(), "sampled_at");
    // The device lists, each a list even where it holds nothing, the mains flag, the filesystems.
    EXPECT_EQ(std::prev(record.end(), 2).key(), "mains_power");
    EXPECT_EQ(std::prev(record.end(), 1).key(), "filesystems");
    for (const char* devices : {"disks", "interfaces", "gpus", "sensors", "batteries"})
      EXPECT_TRUE(record[devices].is_array()) << devices;
    // Read for every record printed: a root on a block device is among them (a container's
    // overlay root is on none).
    const auto& filesystems = record["filesystems"];
    ASSERT_TRUE(filesystems.is_array());
    struct stat root {};
    if (::stat("/", &root) == 0 && major(root.st_dev) != 0)
      EXPECT_TRUE(std::any_of(filesystems.begin(), filesystems.end(), [](const auto& f) {
        return f["mount_point"] == "/";
      })) << filesystems.dump();
    EXPECT_EQ(record["ram_used"].get<std::uint64_t>() + record["ram_free"].get<std::uint64_t>(),
              record["ram_total"].get<std::uint64_t>());
    EXPECT_FALSE(record["all_processes"].empty());
    // With no view to follow it reads every figure: from the second record on, the disk rates of
    // the processes it may read, its own among them.
    if (count == 2) {
      const auto& all = record["all_processes"];
      EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                              [](const auto& p) { return p["disk_speed"].is_number_unsigned(); }));
    }
  }
  EXPECT_EQ(count, 2);
}

}  // namespace
