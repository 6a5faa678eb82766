// Which page handlers listen to which events. Touched only on the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace halvix::shell {

// The shell's own event to a page: whether its window can be seen at all, {"visible":true|false}
// (sent where the toolkit lets a page be drawn while nobody can see it).
inline constexpr std::string_view kWindowVisibilityEvent = "window-visibility";

struct Listener {
  std::string event;
  std::string window;     // label of the window whose page registered it
  std::uint64_t handler;  // the page's own number for its callback
};

struct Delivery {
  std::string window;
  std::uint64_t handler;
  std::uint64_t event_id;
};

class ListenerRegistry {
 public:
  // The event id that unlisten takes back.
  std::uint64_t listen(std::string event, std::string window, std::uint64_t handler);
  // False when no such registration exists for that event and window.
  bool unlisten(std::string_view event, std::string_view window, std::uint64_t event_id);
  // A new document in the window: its old handlers are gone.
  void forget_window(std::string_view window);
  // Who receives an emission of `event`; to one window only when `target` is given.
  std::vector<Delivery> targets(std::string_view event, const std::string* target = nullptr) const;
  std::size_t size() const { return listeners_.size(); }

 private:
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
};

}  // namespace halvix::shell
