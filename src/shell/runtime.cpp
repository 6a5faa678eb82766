#include "shell/runtime.hpp"

#include <iostream>

#include "shell/command_names.hpp"
#include "shell/origin.hpp"

namespace halvix::shell::detail {

using nlohmann::json;

void Runtime::start_commands() {
  dispatcher = std::make_unique<Dispatcher>(config, invoke_handler);
  const Identity& id = config.identity;
  dispatcher->add(command_name("app", "name"), [&id](const json&, const CommandContext&) {
    return CommandResult::success(id.product_name);
  });
  dispatcher->add(command_name("app", "version"), [&id](const json&, const CommandContext&) {
    return CommandResult::success(id.version);
  });
  dispatcher->add(command_name("app", "identifier"), [&id](const json&, const CommandContext&) {
    return CommandResult::success(id.identifier);
  });
  add_event_commands(*dispatcher, listeners,
                     [this](std::string_view event, const std::string* target,
                            const std::string& payload) { deliver(event, target, payload); });
  add_window_commands(*dispatcher,
                      {[this] { return window_labels(); },
                       [this](const std::string& label) { return window_facts(label); }});
  for (auto& plugin : plugins) {
    for (auto& [name, handler] : plugin->commands()) {
      dispatcher->add(command_name(plugin->name(), name), std::move(handler));
    }
  }
}

Status Runtime::run_setup() {
  if (!setup) return Status::success();
  App application = app();
  if (auto status = setup(application); !status.ok()) {
    return Status::failure("Failed to setup app: " + status.error);
  }
  return Status::success();
}

void Runtime::shut_down() {
  closing = true;
  for (auto& worker : workers) worker.request_stop();
  workers.clear();  // joins each; the sampler's pause ends at the stop request
  release();
}

void Runtime::on_request(std::string_view label, const std::string& source,
                         const std::string& text) {
  if (closing) return;
  // Only our own page has the bridge; anything else reaching here is not served at all.
  if (!is_local_url(source)) {
    std::cerr << "halvix: dropped a request from outside our page\n";
    return;
  }
  auto parsed = parse_request(text);
  if (auto* bad = std::get_if<BadRequest>(&parsed)) {
    if (bad->id) {
      respond(label, response_json(*bad->id, CommandResult::failure(bad->error)));
    } else {
      std::cerr << "halvix: dropped a page request: " << bad->error << "\n";
    }
    return;
  }
  const auto& request = std::get<Request>(parsed);
  respond(label, response_json(request.id, dispatcher->dispatch(request, label, source)));
}

void Runtime::respond(std::string_view label, const std::string& response) {
  if (!is_local_url(document_url(label))) return;
  raise(label, "halvix-ipc-response", response);
}

void Runtime::deliver(std::string_view event, const std::string* target,
                      const std::string& payload) {
  if (closing) return;
  for (const auto& delivery : listeners.targets(event, target)) {
    if (!is_local_url(document_url(delivery.window))) continue;
    raise(delivery.window, "halvix-ipc-event",
          event_json(delivery.handler, event, delivery.event_id, payload));
  }
}

bool Runtime::open_outward(const std::string& url) {
  for (auto& plugin : plugins) {
    if (plugin->open_link(url, config)) return true;
  }
  return false;
}

Status queue_emit(const std::shared_ptr<Runtime>& runtime, std::optional<std::string> target,
                  std::string_view event, const std::string& payload) {
  if (!runtime) return Status::failure("no application");
  if (runtime->closing) return Status::failure("the application is shutting down");
  if (!valid_event_name(event)) return Status::failure("invalid event name");
  // Checked here, on the caller's thread, so that the page never receives text it cannot parse.
  if (!json::accept(payload)) return Status::failure("payload is not JSON");
  runtime->post([runtime, event = std::string(event), target = std::move(target), payload] {
    runtime->deliver(event, target ? &*target : nullptr, payload);
  });
  return Status::success();
}

}  // namespace halvix::shell::detail
