// The shell's primitives on GTK 3 + WebKitGTK: the toolkit, the web context with the page scheme,
// windows with their web views, and the bridge's transport. Every decision is the core's
// Runtime's. Touched on the main thread only, but for post().
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/runtime.hpp"

namespace halvix::shell::detail {

class GtkRuntime final : public Runtime {
 public:
  void run_loop() override;
  void post(std::function<void()> work) override;
  void post_after(Clock::duration delay, std::function<void()> work) override;
  WebKitWebContext* context() const { return context_; }

 protected:
  Status start() override;
  std::unique_ptr<Window> new_window(const WindowConfig& config) override;
  void windows_made() override;
  void quit_loop(int code) override;
  bool run_queued() override;
  void release() override;

 private:
  WebKitWebContext* context_ = nullptr;
  std::vector<guint> timers_;  // post_after's sources, removed (their work freed) at the end
};

// Each handler of a window's objects gets the window as its data, and release() disconnects them
// all by that data before the window goes.
class GtkWebWindow final : public Window {
 public:
  GtkWebWindow(GtkRuntime& runtime, const WindowConfig& config);

  Status create() override;
  void load(const std::string& url) override;
  std::string document_url() override;
  void raise(const char* dom_event, const std::string& detail) override;
  WindowFacts facts() override;
  void show_theme(Theme theme) override;
  void close() override;
  void release() override;
  void start_again(PageLoss loss) override;

  WebKitWebView* view() const { return view_; }
  // The toolkit destroyed the window: nothing of ours points at it any more.
  void forget_widgets();

 private:
  Status make_view();
  void make_toplevel();
  void disconnect();

  GtkRuntime& gtk_;
  GtkWidget* widget_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // The window's background in the page's colour (show_theme), for the frames before the page.
  GtkCssProvider* background_ = nullptr;
};

}  // namespace halvix::shell::detail
