// The page<->native message formats, the same on every backend. Requests arrive as JSON text;
// responses and events go back as JSON text carried in DOM events of the page's window (each
// backend's transport, gtk/ and win32/ bridge_script, carries them).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace halvix::shell {

// Requests larger than this are dropped unread: nothing the page sends comes near it.
inline constexpr std::size_t kMaxRequestBytes = 1 << 20;
// Deeper nesting is refused before parsing so that a hostile request cannot exhaust the stack.
inline constexpr int kMaxRequestDepth = 64;
inline constexpr std::size_t kMaxCommandLength = 256;

struct Request {
  std::uint64_t id = 0;
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
};

// A request that cannot be served. With an id the page gets an error response; without one
// there is nobody to answer and the request is dropped.
struct BadRequest {
  std::optional<std::uint64_t> id;
  std::string error;
};

std::variant<Request, BadRequest> parse_request(std::string_view text);

// The outcome of one command: a JSON payload or an error text.
struct CommandResult {
  bool ok = true;
  nlohmann::json payload;
  std::string error;

  static CommandResult success(nlohmann::json payload = nullptr) {
    return {true, std::move(payload), {}};
  }
  static CommandResult failure(std::string error) { return {false, nullptr, std::move(error)}; }
};

std::string response_json(std::uint64_t id, const CommandResult& result);

// {"handler":H,"event":{"event":NAME,"id":E,"payload":PAYLOAD}}; payload is already JSON text.
std::string event_json(std::uint64_t handler, std::string_view event, std::uint64_t event_id,
                       std::string_view payload_json);
// The same text written over `out`, so that a caller may keep one buffer for every delivery.
void write_event_json(std::string& out, std::uint64_t handler, std::string_view event,
                      std::uint64_t event_id, std::string_view payload_json);

// Event names the page may listen to or emit: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name);

}  // namespace halvix::shell
