/*
 * Carries calls from handles and the builder to the shared runtime, and drives an application from
 * start to exit. Handles queue events or post work to the runtime instead of acting on it
 * directly. Both ways of running go through Builder::start, which either yields a built runtime or
 * cleans up and reports why not.
 */
#include "shell/app.hpp"

#include <cstdlib>

#include "shell/runtime.hpp"

namespace halvix::shell {

Status AppHandle::emit(std::string_view event, const std::string& payload_json) const {
  return detail::queue_emit(runtime_, std::nullopt, event, payload_json);
}

Status AppHandle::emit_to(std::string_view window, std::string_view event,
                          const std::string& payload_json) const {
  return detail::queue_emit(runtime_, std::string(window), event, payload_json);
}

Status AppHandle::emit_written(std::string_view event, const std::string& payload_json) const {
  return detail::queue_emit(runtime_, std::nullopt, event, payload_json, detail::Payload::written);
}

void AppHandle::exit(int code) const {
  if (!runtime_) return;
  runtime_->post([runtime = runtime_, code] { runtime->close_all(code); });
}

void AppHandle::load_url(std::string_view window, std::string_view url) const {
  if (!runtime_) return;
  // The names are copied into strings because the task may run after the caller's views have gone.
  runtime_->post([runtime = runtime_, window = std::string(window), url = std::string(url)] {
    runtime->load_url(window, url);
  });
}

AppHandle App::handle() const { return runtime_.handle(); }
const Config& App::config() const { return runtime_.config(); }
void App::spawn(std::function<void(std::stop_token)> body) const {
  runtime_.spawn(std::move(body));
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

// Moves the plugins, handler and hook out of the builder, so one builder serves for one start.
std::shared_ptr<detail::Runtime> Builder::start(Config config, Status& failure) {
  auto runtime = detail::make_runtime();
  failure = runtime->build(
      {std::move(config), std::move(plugins_), std::move(invoke_handler_), std::move(setup_)});
  if (failure.ok()) return runtime;
  // A window, a handler or a thread of the half-built application would otherwise outlive it
  // and reach into what is freed here.
  runtime->shut_down();
  return nullptr;
}

int Builder::run_until_exit(Config config, Status& failure) {
  auto runtime = start(std::move(config), failure);
  // The exit code could also be -1, so `failure` is what tells a failed start apart.
  if (!runtime) return -1;
  runtime->run_loop();
  return runtime->exit_code();
}

// Returns only when the start fails; otherwise the process ends inside.
Status Builder::run(Config config) {
  Status failure;
  auto runtime = start(std::move(config), failure);
  if (!runtime) return failure;
  runtime->run_loop();
  runtime->shut_down();
  // Read before the reset, which gives up this pointer. The reset is explicit because std::exit
  // does not destroy locals.
  const int code = runtime->exit_code();
  runtime.reset();
  // Every thread of ours has ended and nothing refers to the application any more: an ordinary
  // exit, with the static destructors.
  std::exit(code);
}

}  // namespace halvix::shell
