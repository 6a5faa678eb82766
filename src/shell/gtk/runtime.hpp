// The running application on GTK 3 + WebKitGTK: windows, web views, the page scheme and the
// bridge's transport. Everything else is the toolkit-free Runtime's. Touched on the main thread
// only, but for post().
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/runtime.hpp"

namespace halvix::shell::detail {

struct GtkRuntime;

// Each handler of a window's objects gets the Window as its data, and the runtime disconnects
// them all by that data before either goes.
struct Window {
  GtkRuntime* runtime = nullptr;
  WindowConfig config;
  GtkWidget* widget = nullptr;
  WebKitWebView* view = nullptr;
  std::string allowed_navigation;        // a native load_uri we asked for ourselves
  gint64 last_restart = G_MININT64 / 2;  // when a crashed page was last started again
};

struct GtkRuntime final : Runtime {
  WebKitWebContext* context = nullptr;
  std::vector<std::unique_ptr<Window>> windows;
  int open_windows = 0;

  Status build() override;
  void run_loop() override;
  void post(std::function<void()> work) override;
  void close_all(int code) override;
  void release() override;
  void load_url(const std::string& label, const std::string& url) override;
  std::vector<std::string> window_labels() override;
  std::optional<WindowFacts> window_facts(const std::string& label) override;
  std::string document_url(std::string_view label) override;
  void raise(std::string_view label, const char* dom_event, const std::string& detail) override;

  Window* find_window(std::string_view label);

 private:
  Status create_window(const WindowConfig& config);
};

}  // namespace halvix::shell::detail
