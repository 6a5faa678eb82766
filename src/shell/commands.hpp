// Routing of one page request: shell commands pass the capability check, application commands
// go to the application's handler. Independent of the toolkit.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/events.hpp"

namespace halvix::shell {

class Dispatcher {
 public:
  Dispatcher(const Config& config, InvokeHandler app_commands)
      : config_(config), app_commands_(std::move(app_commands)) {}

  void add(std::string cmd, CommandHandler handler);
  CommandResult dispatch(const Request& request, std::string_view window,
                         std::string_view url) const;

 private:
  const Config& config_;
  InvokeHandler app_commands_;
  std::map<std::string, CommandHandler, std::less<>> shell_commands_;
};

// Delivers a payload (JSON text) to the handlers of an event, in one window when target is set.
using Deliver =
    std::function<void(std::string_view event, const std::string* target, const std::string&)>;

// plugin:event|listen, unlisten, emit and emit_to over the registry.
void add_event_commands(Dispatcher& dispatcher, ListenerRegistry& listeners, Deliver deliver);

}  // namespace halvix::shell
