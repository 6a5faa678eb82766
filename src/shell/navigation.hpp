// Which addresses may load in a window while our page is shown, the same on every backend.
#pragma once

#include <string_view>

namespace halvix::shell {

enum class NavigationKind {
  top_frame,   // the window's own document
  frame,       // a frame inside it
  new_window,  // target="_blank", window.open
};

struct Navigation {
  std::string_view url;
  NavigationKind kind = NavigationKind::top_frame;
  // What the window shows now; empty before its first document.
  std::string_view current;
  bool link_clicked = false;  // the user followed a link (or another user gesture started it)
  bool modifier = false;      // Ctrl or Shift was held
  // A load the program itself asked for (AppHandle::load_url); empty when none is pending.
  std::string_view allowed;
};

enum class Verdict {
  load,          // let it load
  load_asked,    // let it load: it is the program's own pending load, now used up
  load_at_root,  // refuse it, and load with_root_path(url) instead: our page with its bridge
  cancel,        // refuse it quietly
  to_opener,     // refuse it here and offer the address to the link opener
};

Verdict decide_navigation(const Navigation& navigation);

}  // namespace halvix::shell
