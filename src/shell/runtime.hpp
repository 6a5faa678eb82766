// The running application, less the toolkit: configuration, plug-ins, commands, listeners, the
// windows and every decision about them (labels, lookup, closing, the last window, navigation,
// restarts, new documents), the page's requests and the events to it. A backend (gtk/, win32/)
// derives from Runtime and Window and implements only its platform's primitives: start the
// toolkit, make a window and its web view, load, raise, post to the UI thread, run the loop.
// Everything here but closing(), exit_code() and post() is touched on the UI thread only.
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
#include "shell/navigation.hpp"
#include "shell/window.hpp"
#include "shell/window_commands.hpp"

namespace halvix::shell::detail {

// What the program hands the shell to run.
struct Program {
  Config config;
  std::vector<std::unique_ptr<Plugin>> plugins;
  InvokeHandler invoke_handler;
  SetupHook setup;
};

// At the end, the work still queued runs at most this many loop turns, so that a toolkit source
// that keeps itself ready cannot hold the end up.
inline constexpr int kMaxTurnsAtEnd = 1000;

class Runtime : public std::enable_shared_from_this<Runtime> {
 public:
  virtual ~Runtime() = default;

  // The public face's calls.
  // Starts the toolkit, makes the configured windows and runs the setup hook once they exist.
  Status build(Program program);
  // Runs the loop on this thread until the last window is gone.
  virtual void run_loop() = 0;
  // The orderly end, on the UI thread, after the loop or a failed build. Emissions are refused
  // from here on; the spawned threads are asked to stop and joined; every window disconnects
  // its handlers and goes; the work still queued for the loop then runs (it finds the
  // application closing and touches no page) and is freed; last the backend releases the web
  // context. Nothing can reach the runtime once it is freed.
  void shut_down();
  void spawn(std::function<void(std::stop_token)> body);
  // From any thread: runs `work` on the UI thread later, never on the caller's thread.
  virtual void post(std::function<void()> work) = 0;
  // On the UI thread: runs `work` there once `delay` has passed; what has not run by the end is
  // freed unrun.
  virtual void post_after(Clock::duration delay, std::function<void()> work) = 0;
  // Closes every window; the loop then ends with `code`.
  void close_all(int code);
  // Shows `url` in the window as the program's own choice: it may load once, whatever its origin.
  void load_url(std::string_view label, const std::string& url);
  // The window must let `url` load once, as if the program had asked for it.
  void allow_once(std::string_view label, std::string url);

  const Config& config() const { return config_; }
  bool closing() const { return closing_; }
  int exit_code() const { return exit_code_; }
  AppHandle handle() { return AppHandle(shared_from_this()); }
  App app() { return App(*this); }

  // The open windows.
  std::vector<std::string> window_labels() const;
  Window* find_window(std::string_view label) const;
  std::optional<WindowFacts> window_facts(std::string_view label) const;
  // The document the window shows now; empty when there is no such window.
  std::string document_url(std::string_view label) const;

  // What the backends' handlers report.
  // A request text from the page in window `label`, sent by the document at `source`.
  void on_request(std::string_view label, const std::string& source, const std::string& text);
  void deliver(std::string_view event, const std::string* target, const std::string& payload);
  // A navigation in the window: true when it may go on. The backend gives the address, the kind,
  // the click and the modifier; the window's document and pending load are the core's. What a
  // refusal leads to (our page at its root path, the link opener) runs once the toolkit's
  // callback has returned: a new navigation from inside one would nest them.
  bool on_navigation(Window& window, Navigation asked);
  // A new document in the window: it starts with no listeners, the old one's handlers are gone.
  void on_new_document(Window& window);
  // The window's page has died: it is started again afresh, with no listeners, at most once per
  // kRestartSpacing and loss; a loss inside the spacing starts it once the spacing is over. After
  // an engine loss the web view is made again out of the toolkit's callback.
  void on_page_lost(Window& window, PageLoss loss);
  // The toolkit has destroyed the window. The application is closing; the last window ends the
  // loop.
  void window_destroyed(Window& window);

 protected:
  // What each backend supplies besides run_loop() and post().
  // The toolkit and the web context, before any window.
  virtual Status start() = 0;
  // A window not yet made (Window::create makes it).
  virtual std::unique_ptr<Window> new_window(const WindowConfig& config) = 0;
  // Once the windows exist, before the setup hook.
  virtual void windows_made() {}
  // Ends run_loop() once the current turn is done.
  virtual void quit_loop(int code) = 0;
  // Runs what is queued for the loop now, without waiting; false when nothing was.
  virtual bool run_queued() = 0;
  // The last call on the backend: releases the web context and the toolkit's own objects.
  virtual void release() = 0;
  virtual Clock::time_point now() const { return Clock::now(); }

 private:
  void start_commands();
  Status run_setup();
  Status open_window(const WindowConfig& config);
  void respond(std::string_view label, const std::string& response);
  // Offers a link to the plug-ins (the opener); false when none took it.
  bool open_outward(const std::string& url);
  // Runs `work` on the window later, if the application is not closing and the window is open.
  void later(std::string_view label, std::function<void(Window&)> work);
  // Starts the window's page again after `loss`, which the throttle allowed.
  void start_afresh(Window& window, PageLoss loss);

  Config config_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  InvokeHandler invoke_handler_;
  SetupHook setup_;
  std::atomic<bool> closing_{false};
  std::atomic<int> exit_code_{0};
  ListenerRegistry listeners_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::jthread> workers_;  // started by App::spawn
  // Each delivery's text, written over the last one on the UI thread: a record of thousands of
  // processes needs no fresh buffer of its size per window and sample.
  std::string delivery_text_;
};

// The backend this program is built with.
std::shared_ptr<Runtime> make_runtime();

// Where an emission's payload comes from: any caller's text is parsed before it is queued; the
// program's own writer's is not.
enum class Payload { unchecked, written };

// Checks an emission on the caller's thread and queues it for the UI thread.
Status queue_emit(const std::shared_ptr<Runtime>& runtime, std::optional<std::string> target,
                  std::string_view event, const std::string& payload,
                  Payload form = Payload::unchecked);

}  // namespace halvix::shell::detail
