// The three lists of what a process holds, as the page reads them: arguments as process_details
// takes them, {"ended":true} once the process is gone, each entry's keys and types exactly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "app/command_router.hpp"
#include "app/process_holdings.hpp"
#include "sysinfo/linux/proc_text.hpp"

namespace halvix::app {
namespace {

using nlohmann::json;
using namespace process_end;

// pid 1234 started at 42, the user's own, holding one of each; pid 99 another user's.
class OneHolder final : public Processes {
 public:
  std::uint32_t own_pid() const override { return 7; }
  bool is_web_view_name(std::string_view) const override { return false; }
  Opened open(std::uint32_t pid) override {
    // Two pids exist and share one start time; they differ in their owner alone, which is chosen
    // when the handle is made.
    if (pid != 1234 && pid != 99) return {nullptr, OpenFailure::gone};
    struct Holder final : Held {
      Owner owner;
      explicit Holder(Owner o) : owner(o) {}
      std::optional<Facts> facts() override { return Facts{42, owner, false, {}}; }
      Sent send(Mode) override { return Sent::failed; }
      std::optional<Details> details() override { return std::nullopt; }
      std::optional<int> priority() override { return 0; }
      Sent set_priority(int) override { return Sent::failed; }
      std::optional<Holding<OpenFile>> files(std::size_t) override {
        // The pipe has no mode and a position of 0, and both are expected as null in the payload,
        // while the file's position stays the number 10.
        return Holding<OpenFile>{{{3, FileKind::file, "/tmp/x", true, FileMode::read_write, 10},
                                  {4, FileKind::pipe, "pipe:[9]", false, std::nullopt, 0}}};
      }
      std::optional<Holding<Connection>> connections() override {
        // The second connection has no descriptor, which has to come out as null and not as 0, a
        // valid descriptor.
        return Holding<Connection>{
            {{Protocol::tcp6, "::ffff:127.0.0.1", 8080, "::", 0, SocketState::listen, 5},
             {Protocol::udp, "0.0.0.0", 53, "0.0.0.0", 0, SocketState::unconnected, std::nullopt}}};
      }
      std::optional<Holding<MemoryMap>> memory_maps() override {
        // The five sizes all differ, so two fields swapped on the way to the JSON would show.
        return Holding<MemoryMap>{{{"", MapKind::anonymous, 3, 4096, 2048, 1024, 512, 256}}};
      }
    };
    return {std::make_unique<Holder>(pid == 99 ? Owner::other_user : Owner::same_user),
            OpenFailure::none};
  }
};

// Goes through app_command, so the command is found by its name and meets the real processes
// instead of OneHolder.
json answer(const char* command, const json& args) {
  const auto result = app_command(command, args);
  EXPECT_TRUE(result) << command;
  EXPECT_TRUE(result->ok) << command << ": " << result->error;
  return result->payload;
}

TEST(ProcessHoldingsCommands, EachEntryAsThePageReadsIt) {
  OneHolder processes;
  const json args = {{"pid", 1234}, {"start_time", 42}};
  // Enumerators must come out as the exact strings the page compares with, such as "read-write"
  // for FileMode::read_write.
  EXPECT_EQ(process_files_command(args, processes).payload, json::parse(R"({
    "ended": false, "withheld": null, "files": [
      {"fd": 3, "kind": "file", "target": "/tmp/x", "deleted": true, "mode": "read-write",
       "position": 10},
      {"fd": 4, "kind": "pipe", "target": "pipe:[9]", "deleted": false, "mode": null,
       "position": null}]})"));
  EXPECT_EQ(process_connections_command(args, processes).payload, json::parse(R"({
    "ended": false, "withheld": null, "connections": [
      {"protocol": "tcp6", "local_address": "::ffff:127.0.0.1", "local_port": 8080,
       "remote_address": "::", "remote_port": 0, "state": "listen", "fd": 5},
      {"protocol": "udp", "local_address": "0.0.0.0", "local_port": 53,
       "remote_address": "0.0.0.0", "remote_port": 0, "state": "unconnected", "fd": null}]})"));
  EXPECT_EQ(process_memory_maps_command(args, processes).payload, json::parse(R"({
    "ended": false, "withheld": null, "maps": [
      {"path": "", "kind": "anonymous", "mappings": 3, "size": 4096, "resident": 2048,
       "private": 1024, "shared": 512, "swap": 256}]})"));
  // Another user's: the empty list and the sentence; another start time: it has ended.
  const json theirs = {{"pid", 99}, {"start_time", 42}};
  // OneHolder would hand out pid 99's connections like those of pid 1234, so it is the command
  // that withholds them, judging by the owner in the facts. The list stays an empty array and not
  // null.
  EXPECT_EQ(process_connections_command(theirs, processes).payload,
            json::parse(R"({"ended": false, "connections": [],
              "withheld": "halvix cannot see the connections of another user's process."})"));
  // An ended process is answered by "ended" alone, without an empty list or a "withheld" key
  // beside it.
  EXPECT_EQ(process_memory_maps_command({{"pid", 1234}, {"start_time", 41}}, processes).payload,
            json::parse(R"({"ended": true})"));
}

// The cases are a missing key, an extra one, a negative pid and an array in place of an object.
TEST(ProcessHoldingsCommands, ExactlyAPidAndAStartTime) {
  OneHolder processes;
  for (const char* args : {R"({"pid":1234})", R"({"pid":1234,"start_time":42,"force":true})",
                           R"({"pid":-1,"start_time":42})", R"([1234,42])"}) {
    const auto result = process_files_command(json::parse(args), processes);
    EXPECT_FALSE(result.ok) << args;
    EXPECT_TRUE(result.error.starts_with("invalid arguments for process_files: ")) << result.error;
  }
}

// Routed by name, against this very process: its own lists, read from the system.
TEST(ProcessHoldingsCommands, TheRouterAnswersEachForARealProcess) {
  std::ifstream in("/proc/self/stat");
  // Read to the end of the stream, because files under /proc report a size of 0 and cannot be read
  // by their length.
  const std::string text(std::istreambuf_iterator<char>(in), {});
  const auto stat = sysinfo::proc::parse_process_stat(text);
  ASSERT_TRUE(stat);
  // The start time has to be the one the system gives for this process; any other would be
  // answered with "ended" and no lists to look at.
  const json args = {{"pid", ::getpid()}, {"start_time", stat->start_time}};
  // A running process has open files and mapped memory, so those two lists cannot be empty. It
  // need not hold a socket, so for the connections an array of any length will do.
  EXPECT_FALSE(answer("process_files", args)["files"].empty());
  EXPECT_TRUE(answer("process_connections", args)["connections"].is_array());
  EXPECT_FALSE(answer("process_memory_maps", args)["maps"].empty());
}

}  // namespace
}  // namespace halvix::app
