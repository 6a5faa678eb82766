// The running application, less the toolkit: configuration, plug-ins, commands, listeners, the
// page's requests and the events to it. A backend (gtk/, win32/) derives from Runtime and
// supplies the windows, the web views and the loop; everything here but the atomics and post()
// is touched on the UI thread only.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/commands.hpp"
#include "shell/events.hpp"
#include "shell/window_commands.hpp"

namespace halvix::shell::detail {

struct Runtime : std::enable_shared_from_this<Runtime> {
  Config config;
  std::vector<std::unique_ptr<Plugin>> plugins;
  InvokeHandler invoke_handler;
  SetupHook setup;

  std::atomic<bool> closing{false};
  std::atomic<int> exit_code{0};

  ListenerRegistry listeners;
  std::unique_ptr<Dispatcher> dispatcher;
  std::vector<std::jthread> workers;  // started by App::spawn

  virtual ~Runtime() = default;

  // What each backend supplies.
  // Creates the windows and their web views; calls start_commands() before and run_setup() after.
  virtual Status build() = 0;
  // Runs the loop on this thread until the last window is gone.
  virtual void run_loop() = 0;
  // From any thread: runs `work` on the UI thread later, never on the caller's thread.
  virtual void post(std::function<void()> work) = 0;
  virtual void close_all(int code) = 0;
  // The UI thread's last call on the backend: disconnects every handler that points at the
  // runtime or its windows, destroys the windows left, drops the work still queued for the loop
  // and releases the web view's context, so that nothing can reach the runtime once it is freed.
  virtual void release() = 0;
  // Shows `url` in the window as the program's own choice.
  virtual void load_url(const std::string& label, const std::string& url) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  virtual std::optional<WindowFacts> window_facts(const std::string& label) = 0;
  // The document the window shows now; empty when there is no such window.
  virtual std::string document_url(std::string_view label) = 0;
  // Raises one bridge DOM event ("halvix-ipc-response", "halvix-ipc-event") in the window's page.
  virtual void raise(std::string_view label, const char* dom_event, const std::string& detail) = 0;

  AppHandle handle() { return AppHandle(shared_from_this()); }
  App app() { return App(*this); }

  // The dispatcher with the shell's own commands and the plug-ins'.
  void start_commands();
  // The setup hook, once the windows exist.
  Status run_setup();
  // The orderly end, on the UI thread, after the loop or a failed build: emissions are refused
  // from here on, the workers are asked to stop and waited for, then the backend releases.
  void shut_down();
  // A request text from the page in window `label`, sent by the document at `source`.
  void on_request(std::string_view label, const std::string& source, const std::string& text);
  void deliver(std::string_view event, const std::string* target, const std::string& payload);
  // Offers a link to the plug-ins (the opener); false when none took it.
  bool open_outward(const std::string& url);

 private:
  void respond(std::string_view label, const std::string& response);
};

// The backend this program is built with.
std::shared_ptr<Runtime> make_runtime();

// Checks an emission on the caller's thread and queues it for the UI thread.
Status queue_emit(const std::shared_ptr<Runtime>& runtime, std::optional<std::string> target,
                  std::string_view event, const std::string& payload);

}  // namespace halvix::shell::detail
