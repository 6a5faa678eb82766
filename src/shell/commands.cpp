/*
 * Turns one page request into a CommandResult. A name starting with "plugin:" is checked against
 * the capabilities for its window and address, then looked up in the map that add() fills; any
 * other name has a check of its own and goes to the application's handler. Handlers report bad
 * arguments by throwing, and dispatch turns the exception into a failure result. The event
 * commands at the end read their JSON arguments through the helpers at the top, then work on the
 * listener registry or the deliver callback.
 */
#include "shell/commands.hpp"

#include <stdexcept>

#include "shell/capabilities.hpp"
#include "shell/command_names.hpp"

namespace halvix::shell {

namespace {

using nlohmann::json;

std::string not_found(std::string_view cmd) { return "Command " + std::string(cmd) + " not found"; }

const std::string& event_name(const json& args) {
  // at() throws when the key is missing and get_ref when the value is not a string. The reference
  // returned points into args and lives no longer than they do.
  const auto& name = args.at("event").get_ref<const std::string&>();
  if (!valid_event_name(name)) throw std::invalid_argument("invalid event name");
  return name;
}

std::uint64_t unsigned_arg(const json& args, const char* key) {
  const auto& value = args.at(key);
  // A non-negative integer may be stored in JSON as signed or unsigned, so both forms count: 7
  // passes either way, while -1 and 7.0 throw.
  if (!value.is_number_unsigned() &&
      !(value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
    throw std::invalid_argument(std::string(key) + " must be a non-negative integer");
  }
  return value.get<std::uint64_t>();
}

std::string payload_text(const json& args) {
  const auto found = args.find("payload");
  // A missing payload becomes the JSON text null. Invalid UTF-8 is replaced, where dump's default
  // would throw.
  return found == args.end() ? "null" : found->dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

void Dispatcher::add(std::string cmd, CommandHandler handler) {
  // A shell command outside the table could never be granted: a slip in the program itself.
  if (cmd.starts_with("plugin:")) {
    const auto name = split_command_name(cmd);
    if (!name || !is_listed_command(name->group, name->command)) {
      throw std::logic_error("no such shell command in the table: " + cmd);
    }
  }
  // Adding a name a second time replaces its handler.
  shell_commands_.insert_or_assign(std::move(cmd), std::move(handler));
}

CommandResult Dispatcher::dispatch(const Request& request, std::string_view window,
                                   std::string_view url) const {
  const CommandContext context{config_, window, url};
  try {
    if (request.cmd.starts_with("plugin:")) {
      // The check comes before the lookup, so a page without the grant hears "not allowed" whether
      // or not a handler exists.
      if (!command_allowed(config_.capabilities, window, url, request.cmd)) {
        return CommandResult::failure("Command " + request.cmd + " not allowed");
      }
      const auto found = shell_commands_.find(request.cmd);
      if (found == shell_commands_.end()) return CommandResult::failure(not_found(request.cmd));
      return found->second(request.args, context);
    }
    if (!app_commands_allowed(config_.capabilities, window, url)) {
      return CommandResult::failure("Command " + request.cmd + " not allowed");
    }
    if (app_commands_) {
      // An empty result means that the application does not know the command, and the request
      // falls through to "not found".
      if (auto result = app_commands_(request.cmd, request.args)) return std::move(*result);
    }
    return CommandResult::failure(not_found(request.cmd));
  } catch (const std::exception& error) {
    // Missing or mistyped arguments: the page hears about it, the process carries on.
    return CommandResult::failure("invalid arguments for " + request.cmd + ": " + error.what());
  }
}

// The handlers keep a reference to the registry, so it must outlive the dispatcher; each emitting
// handler holds its own copy of deliver.
void add_event_commands(Dispatcher& dispatcher, ListenerRegistry& listeners, Deliver deliver) {
  dispatcher.add(command_name("event", "listen"),
                 [&listeners](const json& args, const CommandContext& c) {
                   // The window label comes from the context, not from the arguments, so a page
                   // cannot register under another window's label.
                   const auto id = listeners.listen(event_name(args), std::string(c.window),
                                                    unsigned_arg(args, "handler"));
                   return CommandResult::success(id);
                 });
  dispatcher.add(command_name("event", "unlisten"),
                 [&listeners](const json& args, const CommandContext& c) {
                   // Dropping a registration that is already gone is not an error: unlisten is
                   // idempotent.
                   listeners.unlisten(event_name(args), c.window, unsigned_arg(args, "eventId"));
                   return CommandResult::success();
                 });
  dispatcher.add(command_name("event", "emit"), [deliver](const json& args, const CommandContext&) {
    deliver(event_name(args), nullptr, payload_text(args));
    return CommandResult::success();
  });
  dispatcher.add(command_name("event", "emit_to"),
                 [deliver](const json& args, const CommandContext&) {
                   const auto& target = args.at("target").get_ref<const std::string&>();
                   // The target pointer leads into args, so it is good only during this call.
                   deliver(event_name(args), &target, payload_text(args));
                   return CommandResult::success();
                 });
}

}  // namespace halvix::shell
