/*
 * Keeps registrations in a map keyed by a growing id and works out from it which windows and
 * handlers an event goes to.
 */
#include "shell/events.hpp"

#include <iterator>

namespace halvix::shell {

std::uint64_t ListenerRegistry::listen(std::string event, std::string window,
                                       std::uint64_t handler) {
  // Ids are not reused after a removal, so a stale id cannot drop a newer registration.
  const auto id = next_id_++;
  listeners_.emplace(id, Listener{std::move(event), std::move(window), handler});
  return id;
}

bool ListenerRegistry::unlisten(std::string_view event, std::string_view window,
                                std::uint64_t event_id) {
  const auto found = listeners_.find(event_id);
  // A page may only drop its own registrations.
  if (found == listeners_.end() || found->second.event != event || found->second.window != window) {
    return false;
  }
  listeners_.erase(found);
  return true;
}

void ListenerRegistry::forget_window(std::string_view window) {
  std::erase_if(listeners_, [&](const auto& entry) { return entry.second.window == window; });
}

std::vector<Delivery> ListenerRegistry::targets(std::string_view event,
                                                const std::string* target) const {
  std::vector<Delivery> out;
  // The map is ordered by id, so deliveries come out in the order of registration.
  for (const auto& [id, listener] : listeners_) {
    if (listener.event != event) continue;
    if (target && listener.window != *target) continue;
    // The label is copied, so the result stays valid if the registry changes during delivery.
    out.push_back({listener.window, listener.handler, id});
  }
  return out;
}

}  // namespace halvix::shell
