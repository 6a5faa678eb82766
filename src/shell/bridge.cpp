#include "shell/bridge.hpp"

#include <limits>

namespace halvix::shell {

namespace {

using nlohmann::json;

// JavaScript numbers are exact up to 2^53; larger ids could not be matched by the page anyway.
constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;

// Nesting depth of brackets outside strings, stopping early once it exceeds the limit.
bool nesting_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

std::optional<std::uint64_t> read_id(const json& value) {
  if (value.is_number_unsigned()) {
    const auto id = value.get<std::uint64_t>();
    if (id <= kMaxSafeInteger) return id;
  } else if (value.is_number_integer()) {
    const auto id = value.get<std::int64_t>();
    if (id >= 0 && static_cast<std::uint64_t>(id) <= kMaxSafeInteger) {
      return static_cast<std::uint64_t>(id);
    }
  }
  return std::nullopt;
}

// Any name that is text gets its answer by name ("Command NAME not found" when nothing serves
// it), whatever letters, quotes or backslashes it holds: the JSON reader has already refused text
// that is not UTF-8 (lone surrogates included), and the answer is written by the JSON writer.
// Only a name too long to be any command's is refused unread.
bool valid_command_name(std::string_view cmd) { return cmd.size() <= kMaxCommandLength; }

}  // namespace

std::variant<Request, BadRequest> parse_request(std::string_view text) {
  if (text.size() > kMaxRequestBytes) return BadRequest{std::nullopt, "request too large"};
  if (!nesting_within(text, kMaxRequestDepth)) return BadRequest{std::nullopt, "request too deep"};
  json message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return BadRequest{std::nullopt, "request is not a JSON object"};

  const auto id_field = message.find("id");
  if (id_field == message.end()) return BadRequest{std::nullopt, "request has no id"};
  const auto id = read_id(*id_field);
  if (!id) return BadRequest{std::nullopt, "request id is not a non-negative integer"};

  const auto cmd_field = message.find("cmd");
  if (cmd_field == message.end() || !cmd_field->is_string()) {
    return BadRequest{id, "request has no command name"};
  }
  Request request;
  request.id = *id;
  request.cmd = cmd_field->get<std::string>();
  if (!valid_command_name(request.cmd)) return BadRequest{id, "command name too long"};

  const auto args_field = message.find("args");
  if (args_field != message.end() && !args_field->is_null()) {
    if (!args_field->is_object()) return BadRequest{id, "command arguments must be an object"};
    request.args = std::move(*args_field);
  }
  return request;
}

std::string response_json(std::uint64_t id, const CommandResult& result) {
  json response = {{"id", id}, {"ok", result.ok}};
  if (result.ok) {
    response["payload"] = result.payload;
  } else {
    response["error"] = result.error;
  }
  // Replace rather than throw on invalid UTF-8 in a handler's text.
  return response.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string event_json(std::uint64_t handler, std::string_view event, std::uint64_t event_id,
                       std::string_view payload_json) {
  std::string out;
  write_event_json(out, handler, event, event_id, payload_json);
  return out;
}

void write_event_json(std::string& out, std::uint64_t handler, std::string_view event,
                      std::uint64_t event_id, std::string_view payload_json) {
  out.assign(R"({"handler":)");
  out += std::to_string(handler);
  out += R"(,"event":{"event":)";
  out += json(std::string(event)).dump(-1, ' ', false, json::error_handler_t::replace);
  out += R"(,"id":)";
  out += std::to_string(event_id);
  out += R"(,"payload":)";
  out += payload_json;
  out += "}}";
}

bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxCommandLength) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace halvix::shell
