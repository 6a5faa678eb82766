/*
 * Registers the page's window commands with the dispatcher as lambdas that hold their own copies
 * of the WindowQueries callbacks. A command about one window settles on a label, hands it to a
 * callback, and turns nullopt or false into a "window not found" failure. The plain queries share
 * one handler shape and differ only in the function from kAnswers that picks their value out of
 * the facts.
 */
#include "shell/window_commands.hpp"

#include "shell/command_names.hpp"

namespace halvix::shell {

namespace {

using nlohmann::json;

json size(int width, int height) { return json{{"width", width}, {"height", height}}; }

// Each listed query and how it reads the facts.
const std::pair<std::string_view, json (*)(const WindowFacts&)> kAnswers[] = {
    {"title", [](const WindowFacts& f) { return json(f.title); }},
    {"inner_size", [](const WindowFacts& f) { return size(f.inner_width, f.inner_height); }},
    {"outer_size", [](const WindowFacts& f) { return size(f.outer_width, f.outer_height); }},
    {"scale_factor", [](const WindowFacts& f) { return json(f.scale_factor); }},
    {"is_maximized", [](const WindowFacts& f) { return json(f.maximized); }},
    {"is_fullscreen", [](const WindowFacts& f) { return json(f.fullscreen); }},
    {"is_focused", [](const WindowFacts& f) { return json(f.focused); }},
    {"is_visible", [](const WindowFacts& f) { return json(f.visible); }},
    {"is_resizable", [](const WindowFacts& f) { return json(f.resizable); }},
};

// A label that is absent or not a string falls back to the calling window instead of failing:
// {"label": 5} sent from "main" means "main". An empty string is still a string and is taken as
// given.
std::string label_of(const json& args, const CommandContext& context) {
  const auto found = args.find("label");
  return found != args.end() && found->is_string() ? found->get<std::string>()
                                                   : std::string(context.window);
}

}  // namespace

void add_window_commands(Dispatcher& dispatcher, WindowQueries queries) {
  const auto facts = queries.facts;
  // Captures by value, because the handlers must not refer to locals that end when this function
  // returns.
  const auto about = [facts](json (*answer)(const WindowFacts&)) {
    return [facts, answer](const json& args, const CommandContext& context) {
      const std::string label = label_of(args, context);
      const auto found = facts(label);
      if (!found) return CommandResult::failure("window not found: " + label);
      return CommandResult::success(answer(*found));
    };
  };
  // The label query answers with the label itself, once the window is known to exist.
  dispatcher.add(command_name("window", "label"),
                 [facts](const json& args, const CommandContext& context) {
                   const std::string label = label_of(args, context);
                   if (!facts(label)) return CommandResult::failure("window not found: " + label);
                   return CommandResult::success(label);
                 });
  dispatcher.add(command_name("window", "get_all_windows"),
                 [labels = queries.labels](const json&, const CommandContext&) {
                   // Starts as an explicit array so that no open windows answers [] and not null.
                   json all = json::array();
                   for (auto& label : labels()) all.push_back(std::move(label));
                   return CommandResult::success(std::move(all));
                 });
  dispatcher.add(command_name("window", "set_theme"),
                 [show = queries.show_theme](const json& args, const CommandContext& context) {
                   // Checked before the window is looked up, and strictly: 1 or "true" is refused
                   // like a missing value.
                   const auto dark = args.find("dark");
                   if (dark == args.end() || !dark->is_boolean()) {
                     return CommandResult::failure("set_theme expects {\"dark\": true or false}");
                   }
                   const std::string label = label_of(args, context);
                   if (!show(label, dark->get<bool>() ? Theme::dark : Theme::light)) {
                     return CommandResult::failure("window not found: " + label);
                   }
                   return CommandResult::success(nullptr);
                 });
  dispatcher.add(command_name("window", "request_close"),
                 [close = queries.close](const json&, const CommandContext& context) {
                   // Not through label_of, which would let an argument choose the window.
                   const std::string label(context.window);
                   if (!close(label)) return CommandResult::failure("window not found: " + label);
                   return CommandResult::success(nullptr);
                 });
  // A new query that only reads WindowFacts needs just a row in kAnswers.
  for (const auto& [command, answer] : kAnswers) {
    dispatcher.add(command_name("window", command), about(answer));
  }
}

}  // namespace halvix::shell
