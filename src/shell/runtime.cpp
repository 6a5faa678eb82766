/*
 * Brings the application up and down and carries traffic between the pages and the program. Page
 * requests enter at on_request, run through the dispatcher and go back through respond; events
 * enter at queue_emit from other threads, or at deliver on the UI thread, and go out to the
 * listening windows. Both ways out look the window up again and check its current document,
 * because either may have changed since the work began. The closing flag stops requests and events
 * once shut_down has begun.
 */
#include "shell/runtime.hpp"

#include <iostream>

#include "shell/command_names.hpp"
#include "shell/origin.hpp"

namespace halvix::shell::detail {

using nlohmann::json;

// The order matters: the commands read config_ and invoke_handler_, and the dispatcher must exist
// before a window loads a page that can send a request. A failure returns at once and leaves what
// was already made for shut_down.
Status Runtime::build(Program program) {
  config_ = std::move(program.config);
  plugins_ = std::move(program.plugins);
  invoke_handler_ = std::move(program.invoke_handler);
  setup_ = std::move(program.setup);
  if (auto status = start(); !status.ok()) return status;
  start_commands();
  for (const auto& wc : config_.windows) {
    if (!wc.create) continue;
    if (auto status = open_window(wc); !status.ok()) {
      return Status::failure("Failed to setup app: " + status.error);
    }
  }
  windows_made();
  return run_setup();
}

void Runtime::start_commands() {
  dispatcher_ = std::make_unique<Dispatcher>(config_, invoke_handler_);
  const Identity& id = config_.identity;
  // The reference stays good because config_ is a member declared before dispatcher_, so it is
  // destroyed after it.
  dispatcher_->add(command_name("app", "name"), [&id](const json&, const CommandContext&) {
    return CommandResult::success(id.product_name);
  });
  dispatcher_->add(command_name("app", "version"), [&id](const json&, const CommandContext&) {
    return CommandResult::success(id.version);
  });
  dispatcher_->add(command_name("app", "identifier"), [&id](const json&, const CommandContext&) {
    return CommandResult::success(id.identifier);
  });
  add_event_commands(*dispatcher_, listeners_,
                     [this](std::string_view event, const std::string* target,
                            const std::string& payload) { deliver(event, target, payload); });
  add_window_commands(*dispatcher_,
                      {[this] { return window_labels(); },
                       [this](const std::string& label) { return window_facts(label); },
                       [this](const std::string& label, Theme theme) {
                         Window* window = find_window(label);
                         if (window) window->show_theme(theme);
                         return window != nullptr;
                       },
                       // Later, so that the request's answer still finds its window.
                       [this](const std::string& label) {
                         // The answer is settled now, while the close itself is queued; an unknown
                         // label gives false and queues nothing.
                         if (!find_window(label)) return false;
                         later(label, [](Window& window) { window.close(); });
                         return true;
                       }});
  for (auto& plugin : plugins_) {
    for (auto& [name, handler] : plugin->commands()) {
      dispatcher_->add(command_name(plugin->name(), name), std::move(handler));
    }
  }
}

Status Runtime::run_setup() {
  if (!setup_) return Status::success();
  App application = app();
  if (auto status = setup_(application); !status.ok()) {
    return Status::failure("Failed to setup app: " + status.error);
  }
  return Status::success();
}

// The jthread passes its own stop token to `body`, which shut_down uses to ask it to end.
void Runtime::spawn(std::function<void(std::stop_token)> body) {
  workers_.emplace_back(std::move(body));
}

void Runtime::shut_down() {
  closing_ = true;
  // Every worker is asked before the first join, so they wind down together: two that need a
  // second each cost about one second, not two. A body that ignores its token blocks the join.
  for (auto& worker : workers_) worker.request_stop();
  workers_.clear();  // joins each; the sampler's pause ends at the stop request
  for (auto& window : windows_) {
    // The GTK window disconnects its handlers before it destroys the widget, so window_destroyed
    // is not called from here.
    window->release();
    window->open_ = false;
  }
  // Queued work holds the runtime: run now, it finds the application closing, and is freed.
  for (int turn = 0; turn < kMaxTurnsAtEnd && run_queued(); ++turn) {
  }
  release();
}

void Runtime::on_request(std::string_view label, const std::string& source,
                         const std::string& text) {
  if (closing_) return;
  // Only our own page has the bridge; anything else reaching here is not served at all.
  if (!is_local_url(source)) {
    std::cerr << "halvix: dropped a request from outside our page\n";
    return;
  }
  auto parsed = parse_request(text);
  if (auto* bad = std::get_if<BadRequest>(&parsed)) {
    // Without an id the page could not match an answer to its request, so the error only goes to
    // the log.
    if (bad->id) {
      respond(label, response_json(*bad->id, CommandResult::failure(bad->error)));
    } else {
      std::cerr << "halvix: dropped a page request: " << bad->error << "\n";
    }
    return;
  }
  const auto& request = std::get<Request>(parsed);
  // The handler runs to its end on the UI thread before the answer is raised, so a slow one holds
  // up the loop.
  respond(label, response_json(request.id, dispatcher_->dispatch(request, label, source)));
}

void Runtime::respond(std::string_view label, const std::string& response) {
  Window* window = find_window(label);
  if (!window || !is_local_url(window->document_url())) return;
  window->raise("halvix-ipc-response", response);
}

void Runtime::deliver(std::string_view event, const std::string* target,
                      const std::string& payload) {
  if (closing_) return;
  for (const auto& delivery : listeners_.targets(event, target)) {
    Window* window = find_window(delivery.window);
    if (!window || !is_local_url(window->document_url())) continue;
    // The text is built per delivery, since handler and event id differ, in one shared buffer:
    // raise must be done with it before the next turn overwrites it.
    write_event_json(delivery_text_, delivery.handler, event, delivery.event_id, payload);
    window->raise("halvix-ipc-event", delivery_text_);
  }
}

bool Runtime::open_outward(const std::string& url) {
  for (auto& plugin : plugins_) {
    // The first plug-in to take the link ends the search, so their order decides.
    if (plugin->open_link(url, config_)) return true;
  }
  return false;
}

Status queue_emit(const std::shared_ptr<Runtime>& runtime, std::optional<std::string> target,
                  std::string_view event, const std::string& payload, Payload form) {
  if (!runtime) return Status::failure("no application");
  if (runtime->closing()) return Status::failure("the application is shutting down");
  if (!valid_event_name(event)) return Status::failure("invalid event name");
  // Checked here, on the caller's thread, so that the page never receives text it cannot parse.
  if (form == Payload::unchecked && !json::accept(payload))
    return Status::failure("payload is not JSON");
  // The work owns copies of the event name, target and payload, as the caller's may be gone when
  // it runs, and its shared pointer keeps the runtime alive until then. If closing starts in
  // between, deliver drops the event.
  runtime->post([runtime, event = std::string(event), target = std::move(target), payload] {
    runtime->deliver(event, target ? &*target : nullptr, payload);
  });
  return Status::success();
}

}  // namespace halvix::shell::detail
