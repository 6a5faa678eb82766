// One configured window as the core keeps it: the bookkeeping is the core's (open or not, the
// program's own pending load, the restart throttles), and a backend derives its own window that
// holds the toolkit's objects and implements the primitives below. Touched on the UI thread only.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/theme.hpp"
#include "shell/window_commands.hpp"

namespace halvix::shell::detail {

class Runtime;

// What ended under a window's page: the page's own web process, or the whole web engine, which
// takes the web view with it.
enum class PageLoss { page, engine };

using Clock = std::chrono::steady_clock;

// A page or web engine that fails at once must not spin: one new start per loss and per window
// in this time at most.
inline constexpr Clock::duration kRestartSpacing = std::chrono::seconds(5);

// The first start again is always allowed, then one per kRestartSpacing. A loss inside the spacing
// is not dropped (the page would stay dead): one start waits for the spacing's end, and further
// losses until then join it.
class RestartThrottle {
 public:
  enum class Answer { now, wait, waiting };
  // What to do about a loss at `now`; after `wait`, the start is due at due_at().
  Answer ask(Clock::time_point now);
  Clock::time_point due_at() const { return *last_ + kRestartSpacing; }
  // The waited start runs at `now`.
  void started(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_;
  bool waiting_ = false;
};

class Window {
 public:
  Window(Runtime& runtime, WindowConfig config) : runtime_(runtime), config_(std::move(config)) {}
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window() = default;

  Runtime& runtime() const { return runtime_; }
  const WindowConfig& config() const { return config_; }
  const std::string& label() const { return config_.label; }
  // Our page's address, where the window starts.
  std::string start_url() const;

  // The platform's primitives.
  // Makes the native window and its web view and shows start_url(). On failure the window keeps
  // what it made so far, for release().
  virtual Status create() = 0;
  // Shows `url`; the core has decided that it may load.
  virtual void load(const std::string& url) = 0;
  // The document the window shows now; empty when there is none.
  virtual std::string document_url() = 0;
  // Raises one bridge DOM event ("halvix-ipc-response", "halvix-ipc-event") in the page.
  virtual void raise(const char* dom_event, const std::string& detail) = 0;
  virtual WindowFacts facts() = 0;
  // The page's theme: the window's own background (and title bar, where it has one) match the
  // page's, so that nothing bright shows around or before it.
  virtual void show_theme(Theme theme) = 0;
  // Destroys the native window; the toolkit's notice of it comes back as
  // Runtime::window_destroyed.
  virtual void close() = 0;
  // The end: disconnects every handler that points at the window or the runtime, then destroys
  // what is left of the window and its web view.
  virtual void release() = 0;
  // Starts the page afresh after `loss`; the core has throttled it and forgotten the listeners.
  virtual void start_again(PageLoss loss) = 0;

 private:
  friend class Runtime;
  Runtime& runtime_;
  WindowConfig config_;
  bool open_ = false;               // made and not destroyed: listed, found by its label
  std::string allowed_navigation_;  // a load of another origin that the program asked for itself
  std::array<RestartThrottle, 2> restarts_;  // one per PageLoss
};

}  // namespace halvix::shell::detail
