/*
 * Turns the page's JSON arguments into a checked request and carries it out. The command calls the
 * request parser, which leaves the pid and start time to the identity parser and then checks the
 * remaining key itself. Each parser returns either its value or the text of the first thing wrong,
 * and the command puts its own name before that text. The processes are not touched until all
 * arguments have passed.
 */
#include "app/end_process.hpp"

#include <cstdint>
#include <limits>

namespace halvix::app {
namespace {

using nlohmann::json;

// Start times are read back by the page as its numbers, which are exact up to here.
constexpr std::uint64_t kLargestStartTime = (std::uint64_t{1} << 53) - 1;

// A whole number within [low, high], written without fraction or exponent: the parser keeps 1.0
// and 1e3 as floating-point numbers, which never pass, nor do texts, booleans or null.
bool whole_in_range(const json& value, std::uint64_t low, std::uint64_t high) {
  if (!value.is_number_integer()) return false;
  // Refuses negatives before the unsigned read below, where -1 would become 18446744073709551615,
  // so the answer does not hang on `high`.
  if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) return false;
  const auto number = value.get<std::uint64_t>();
  return number >= low && number <= high;
}

}  // namespace

std::variant<ProcessIdentity, std::string> parse_identity(const json& args, std::string_view extra,
                                                          std::string_view expected) {
  // Counting the keys as well as looking for each one refuses surplus keys: with `extra` "force",
  // an object that also has "x" counts 4, not 3.
  const std::size_t keys = extra.empty() ? 2 : 3;
  if (!args.is_object() || args.size() != keys || !args.contains("pid") ||
      !args.contains("start_time") || (!extra.empty() && !args.contains(extra))) {
    return "expected exactly " + std::string(expected);
  }
  // Indexing a const json needs the key to be there, which the check above ensures.
  const json& pid = args["pid"];
  const json& start_time = args["start_time"];
  if (!whole_in_range(pid, 1, std::numeric_limits<std::uint32_t>::max()))
    return std::string("pid must be a whole number from 1 to 4294967295");
  if (!whole_in_range(start_time, 0, kLargestStartTime))
    return std::string("start_time must be a whole number from 0 to 9007199254740991");
  // The range check makes this narrowing lossless.
  return ProcessIdentity{static_cast<std::uint32_t>(pid.get<std::uint64_t>()),
                         start_time.get<std::uint64_t>()};
}

std::variant<process_end::Request, std::string> parse_end_request(const json& args) {
  const auto identity = parse_identity(args, "force", "pid, start_time and force");
  if (const auto* error = std::get_if<std::string>(&identity)) return *error;
  const auto [pid, start_time] = std::get<ProcessIdentity>(identity);
  const json& force = args["force"];
  // Checked before get<bool>(), which throws on other types; 0, 1 and "true" are refused, not
  // converted.
  if (!force.is_boolean()) return std::string("force must be true or false");
  return process_end::Request{
      pid, start_time, force.get<bool>() ? process_end::Mode::force : process_end::Mode::end};
}

shell::CommandResult end_process_command(const json& args, process_end::Processes& processes) {
  const auto parsed = parse_end_request(args);
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    return shell::CommandResult::failure(std::string("invalid arguments for ") +
                                         kEndProcessCommand + ": " + *error);
  }
  const process_end::Outcome outcome =
      process_end::end_process(processes, std::get<process_end::Request>(parsed));
  if (!outcome.done) return shell::CommandResult::failure(outcome.refusal);
  return shell::CommandResult::success();
}

}  // namespace halvix::app
