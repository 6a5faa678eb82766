// The page's read-only window queries ("plugin:window|..."), answered from what a backend reports.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/commands.hpp"
#include "shell/theme.hpp"

namespace halvix::shell {

// One window as the queries see it. Sizes are in physical pixels.
struct WindowFacts {
  std::string title;
  int inner_width = 0, inner_height = 0;
  int outer_width = 0, outer_height = 0;
  double scale_factor = 1;
  bool maximized = false, fullscreen = false, focused = false, visible = false, resizable = false;
};

struct WindowQueries {
  std::function<std::vector<std::string>()> labels;  // the open windows
  // nullopt when no open window has that label.
  std::function<std::optional<WindowFacts>(const std::string& label)> facts;
  // Shows the page's theme in the window; false when no open window has that label.
  std::function<bool(const std::string& label, Theme theme)> show_theme;
  // Closes the window once the answer has gone back; false when no open window has that label.
  std::function<bool(const std::string& label)> close;
};

// Each query is about the calling window unless the arguments name another "label". set_theme
// takes {"dark": true|false}. request_close closes the calling window only, whatever the
// arguments say: the page may close itself, never another window.
void add_window_commands(Dispatcher& dispatcher, WindowQueries queries);

}  // namespace halvix::shell
