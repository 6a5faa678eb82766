/*
 * Fills one shell::Config from fixed settings; only the assets and the automation flag come from
 * the caller.
 */
#include "app/configuration.hpp"

#include <span>

#include "project_version.hpp"

namespace halvix::embedded {
std::span<const unsigned char> window_icon();
}

namespace halvix::app {

shell::Config make_configuration(shell::AssetTable assets, bool allow_automation) {
  shell::Config config;
  config.identity = {
      .product_name = "halvix",
      .version = std::string(kProjectVersion),
      .identifier = "com.halvix.app",
  };

  shell::WindowConfig main;
  main.label = "main";
  main.title = "halvix";
  main.url = "index.html";
  main.width = 800;
  main.height = 600;
  // Copied into the list, so main must be complete by here: a later change to it would not reach
  // config.
  config.windows.push_back(main);

  // The window named here has to equal the label set above; rename one alone and the capability no
  // longer names that window.
  config.capabilities.push_back({
      .identifier = "default",
      .windows = {"main"},
      .permissions = {"app:default", "event:default", "image:default", "menu:default",
                      "path:default", "resources:default", "tray:default", "webview:default",
                      "window:default", "opener:default"},
  });
  config.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  config.assets = assets;
  config.default_window_icon = shell::Icon{32, 32, embedded::window_icon()};
  config.allow_automation = allow_automation;
  return config;
}

}  // namespace halvix::app
