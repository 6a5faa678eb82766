// The desktop shell's public face: a builder that collects plug-ins, the application command
// handler and a setup hook, then runs the configuration on the calling (main) thread; and a
// cheap, copyable handle that emits events to the page from any thread.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/bridge.hpp"
#include "shell/config.hpp"

namespace halvix::shell {

struct Status {
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
  static Status success() { return {}; }
  static Status failure(std::string error) { return {error.empty() ? "unknown error" : error}; }
};

// Where a command comes from.
struct CommandContext {
  const Config& config;
  std::string_view window;  // label
  std::string_view url;     // the calling document
};

using CommandHandler =
    std::function<CommandResult(const nlohmann::json& args, const CommandContext& context)>;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Served as "plugin:NAME|COMMAND", behind the capability check.
  virtual std::vector<std::pair<std::string, CommandHandler>> commands() = 0;
  // A link that the page asks to open outside the window; true when the plug-in took it.
  virtual bool open_link(const std::string& url, const Config& config) {
    (void)url, (void)config;
    return false;
  }
};

namespace detail {
class Runtime;
}

class AppHandle {
 public:
  AppHandle() = default;
  // To every page handler of `event`. Checks and copies on the calling thread, delivers on the
  // main loop and returns without waiting; fails once the application is shutting down.
  Status emit(std::string_view event, const std::string& payload_json) const;
  Status emit_to(std::string_view window, std::string_view event,
                 const std::string& payload_json) const;
  // As emit, for a payload that the program's own JSON writer made: its form is proven by that
  // writer's tests and fuzz target, so the text is not parsed again on its way out (a parse of a
  // record costs several times its building and writing).
  Status emit_written(std::string_view event, const std::string& payload_json) const;
  // Closes every window and ends the loop with this status (from any thread).
  void exit(int code) const;
  // Shows a document of any origin in the window, as the program's own choice (from any thread).
  // Only our own page ever gets the bridge.
  void load_url(std::string_view window, std::string_view url) const;

 private:
  friend class detail::Runtime;
  explicit AppHandle(std::shared_ptr<detail::Runtime> runtime) : runtime_(std::move(runtime)) {}
  std::shared_ptr<detail::Runtime> runtime_;
};

class App {
 public:
  AppHandle handle() const;
  const Config& config() const;
  // Starts a thread that the shell owns. When the application ends (its loop, or a failed
  // build), the thread is asked to stop through its token and waited for, before the windows go
  // and the process exits. Throws std::system_error when no thread can be started.
  void spawn(std::function<void(std::stop_token)> body) const;

 private:
  friend class detail::Runtime;
  explicit App(detail::Runtime& runtime) : runtime_(runtime) {}
  detail::Runtime& runtime_;
};

// Application commands (names without the "plugin:" prefix); nullopt means "no such command".
using InvokeHandler =
    std::function<std::optional<CommandResult>(std::string_view name, const nlohmann::json& args)>;
using SetupHook = std::function<Status(App& app)>;

class Builder {
 public:
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHook hook);

  // Builds the windows, calls the setup hook once, and runs the loop on this thread. Returns only
  // with the error when building fails; when the loop ends the application ends in order (its
  // threads stopped and joined, its windows and handlers released) and the process exits.
  Status run(Config config);
  // The same, but returns when the loop ends, with the application still standing: the exit
  // code, or -1 with `failure` set once the half-built application has ended in order.
  int run_until_exit(Config config, Status& failure);

 private:
  // The built application, or null with `failure` set (and nothing of it left).
  std::shared_ptr<detail::Runtime> start(Config config, Status& failure);

  std::vector<std::unique_ptr<Plugin>> plugins_;
  InvokeHandler invoke_handler_;
  SetupHook setup_;
};

}  // namespace halvix::shell
