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
    const auto view = args.find("view");
    const auto shown = args.find("shown");
    const bool shown_ok = shown == args.end() || shown->is_boolean();
    if (view != args.end() && view->is_string() && shown_ok) {
      const auto& name = view->get_ref<const std::string&>();
      for (const auto& [known, id] : kViews) {
        if (name == known) {
          const sysinfo::Request before = request();
          view_.store(id, std::memory_order_relaxed);
          shown_.store(shown == args.end() || shown->get<bool>(), std::memory_order_relaxed);
          const sysinfo::Request after = request();
          if (after.processes > before.processes || (after.process_io && !before.process_io) ||
              (after.device_details && !before.device_details) ||
              (after.gpu_figures && !before.gpu_figures) ||
              (after.filesystems && !before.filesystems))
            wakeup_.notify();
          return shell::CommandResult::success();
        }
      }
    }
  }
  return shell::CommandResult::failure(
      "set_shown_view expects {\"view\": \"dashboard\", \"resources\" or \"processes\", "
      "\"shown\": true or false}");
}

sysinfo::Request ShownView::request() const {
  // Every sample the page gets holds the whole list, whichever view it shows: a listener of the
  // event may rely on it. A hidden page gets no sample, so nothing of the table is read for it,
  // and nothing costly.
  if (!shown()) return {.processes = sysinfo::ProcessDemand::none};
  const View on_screen = view();
  return {.processes = sysinfo::ProcessDemand::list,
          .processor_speed = on_screen == View::resources,
          .process_io = on_screen == View::processes,
          .device_details = on_screen == View::resources,
          .gpu_figures = on_screen == View::resources,
          // Only the Resources view lists them (its Filesystems entry, shown once there are some).
          .filesystems = on_screen == View::resources};
}

}  // namespace halvix::app
