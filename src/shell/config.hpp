// The fixed record that the shell runs with: identity, windows, capabilities, opener scope,
// embedded page files and the default window icon.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/assets.hpp"

namespace halvix::shell {

// Only what the running shell reads. The packages' name, contact and description, and the icons
// they install, are the build's (cmake/packaging.cmake, src/shell/CMakeLists.txt).
struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

struct WindowConfig {
  std::string label = "main";
  std::string title;
  std::string url = "index.html";  // relative to the page origin
  bool create = true;
  int width = 800;  // inner size
  int height = 600;
  std::optional<int> min_width, min_height, max_width, max_height;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool maximized = false;
  bool fullscreen = false;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool zoom_hotkeys = false;
  bool javascript_disabled = false;
  bool devtools = false;
  std::optional<std::string> user_agent;
};

// Which shell commands a window may call. Permissions name command sets ("event:default",
// "opener:default", ...). A grant holds only for our own origin's page in the window: a remote
// page shown there gets nothing.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

struct Icon {
  int width = 0;
  int height = 0;
  std::span<const unsigned char> rgba;  // rows top to bottom, 8 bits per channel
};

struct Config {
  Identity identity;
  std::vector<WindowConfig> windows;
  std::vector<Capability> capabilities;
  std::vector<std::string> opener_scope;  // address patterns, "*" matching any run of characters
  AssetTable assets;
  std::optional<Icon> default_window_icon;
  // Lets a WebDriver session drive the window. Only a test build ever switches this on.
  bool allow_automation = false;
};

}  // namespace halvix::shell
