// The running application on GTK 3 + WebKitGTK: windows, web views, the page scheme and the
// bridge. Everything here but the atomics is touched on the main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/commands.hpp"
#include "shell/events.hpp"

namespace halvix::shell::detail {

struct Window {
  WindowConfig config;
  GtkWidget* widget = nullptr;
  WebKitWebView* view = nullptr;
  std::string allowed_navigation;        // a native load_uri we asked for ourselves
  gint64 last_restart = G_MININT64 / 2;  // when a crashed page was last started again
};

struct Runtime : std::enable_shared_from_this<Runtime> {
  Config config;
  std::vector<std::unique_ptr<Plugin>> plugins;
  InvokeHandler invoke_handler;
  SetupHook setup;

  std::atomic<bool> closing{false};
  std::atomic<int> exit_code{0};

  ListenerRegistry listeners;
  std::unique_ptr<Dispatcher> dispatcher;
  WebKitWebContext* context = nullptr;
  std::vector<std::unique_ptr<Window>> windows;
  int open_windows = 0;

  Status build();
  AppHandle handle() { return AppHandle(shared_from_this()); }
  App app() { return App(*this); }

  Window* find_window(std::string_view label);
  void deliver(std::string_view event, const std::string* target, const std::string& payload);
  void respond(Window& window, const std::string& response);
  void on_request(Window& window, const std::string& text);
  void close_all(int code);

 private:
  Status create_window(const WindowConfig& config);
  void add_builtin_commands();
};

}  // namespace halvix::shell::detail
