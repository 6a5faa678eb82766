#include "shell/navigation.hpp"

#include "shell/opener.hpp"
#include "shell/origin.hpp"

namespace halvix::shell {

namespace {

bool shows_our_page_or_nothing(std::string_view current) {
  return current.empty() || current == "about:blank" || is_local_url(current);
}

}  // namespace

Verdict decide_navigation(const Navigation& n) {
  // There is one window: a new-window request either leaves for the desktop or goes nowhere.
  if (n.kind == NavigationKind::new_window) return Verdict::to_opener;
  if (n.kind == NavigationKind::top_frame && n.modifier && is_outward_link(n.url)) {
    return Verdict::to_opener;
  }
  if (is_local_url(n.url)) {
    // The bare origin is our document too, but the bridge is given only under its root path.
    const bool pathless = n.kind == NavigationKind::top_frame && with_root_path(n.url) != n.url;
    return pathless ? Verdict::load_at_root : Verdict::load;
  }
  if (n.kind == NavigationKind::top_frame && !n.allowed.empty() && n.url == n.allowed) {
    return Verdict::load_asked;
  }
  // While our page (or nothing yet) is shown, nothing it starts may load another origin, in the
  // window or in a frame: a foreign frame must not sit inside our page. Clicked outward links go
  // to the desktop instead.
  if (shows_our_page_or_nothing(n.current)) {
    return n.link_clicked && n.kind == NavigationKind::top_frame ? Verdict::to_opener
                                                                 : Verdict::cancel;
  }
  // A page of another origin that the program chose to show itself has no bridge to misuse.
  return Verdict::load;
}

}  // namespace halvix::shell
