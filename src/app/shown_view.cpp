#include "app/shown_view.hpp"

#include <array>
#include <utility>

namespace halvix::app {
namespace {

constexpr std::array<std::pair<std::string_view, ShownView::View>, 3> kViews{{
    {"dashboard", ShownView::View::dashboard},
    {"resources", ShownView::View::resources},
    {"processes", ShownView::View::processes},
}};

}  // namespace

shell::CommandResult ShownView::command(const nlohmann::json& args) {
  if (args.is_object()) {
    const auto it = args.find("view");
    if (it != args.end() && it->is_string()) {
      const auto& name = it->get_ref<const std::string&>();
      for (const auto& [known, view] : kViews) {
        if (name == known) {
          view_.store(view, std::memory_order_relaxed);
          return shell::CommandResult::success();
        }
      }
    }
  }
  return shell::CommandResult::failure(
      "set_shown_view expects {\"view\": \"dashboard\", \"resources\" or \"processes\"}");
}

sysinfo::Detail ShownView::detail() const {
  const View shown = view();
  return {.processor_speed = shown == View::resources, .process_io = shown == View::processes};
}

}  // namespace halvix::app
