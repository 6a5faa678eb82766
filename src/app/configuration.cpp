/*
 * Fills in the one set of values that the shell is started with and returns it by value: the
 * identity, a single window, what that window is permitted, the openable addresses and the icons.
 * Only the page assets and the automation switch come from the caller.
 */
#include "app/configuration.hpp"

#include <span>

namespace halvix::embedded {
std::span<const unsigned char> window_icon();
}

namespace halvix::app {

shell::Config make_configuration(shell::AssetTable assets, bool allow_automation) {
  shell::Config config;
  config.identity = {
      .product_name = "halvix",
      .version = "1.0.0",
      .identifier = "com.halvix.app",
      .package_name = "halvix-app",
      .authors = "you",
      .description = "A desktop resource monitor",
  };

  shell::WindowConfig main;
  main.label = "main";
  main.title = "halvix";
  main.url = "index.html";
  main.width = 800;
  main.height = 600;
  // Stores a copy, so a change made to `main` after this would not reach the configuration.
  config.windows.push_back(main);

  config.content_security_policy = std::nullopt;  // served without one
  // Names its window by label: renaming "main" above means renaming it here too.
  config.capabilities.push_back({
      .identifier = "default",
      .windows = {"main"},
      .permissions = {"app:default", "event:default", "image:default", "menu:default",
                      "path:default", "resources:default", "tray:default", "webview:default",
                      "window:default", "opener:default"},
  });
  config.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  config.dev_url = "http://localhost:1420";
  config.frontend_dist = "../dist";
  config.assets = assets;
  config.default_window_icon = shell::Icon{32, 32, embedded::window_icon()};
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  config.allow_automation = allow_automation;
  return config;
}

}  // namespace halvix::app
