// The page's requests as the bridge parses them, and the response that answers each.
#include "check.hpp"
#include "shell/bridge.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace halvix::shell;
  const auto parsed = parse_request(halvix::fuzz::as_text(data, size));
  std::uint64_t id = 0;
  std::string error;
  if (const auto* request = std::get_if<Request>(&parsed)) {
    FUZZ_CHECK(request->cmd.size() <= kMaxCommandLength);
    FUZZ_CHECK(request->args.is_object());
    id = request->id;
    error = "Command " + request->cmd + " not found";
  } else {
    const auto& bad = std::get<BadRequest>(parsed);
    FUZZ_CHECK(!bad.error.empty());
    // Without an id there is no request to address an answer to.
    if (!bad.id) return 0;
    id = *bad.id;
    error = bad.error;
  }
  // JavaScript numbers hold integers exactly below 2^53.
  FUZZ_CHECK(id < (std::uint64_t{1} << 53));
  // The error text must survive as JSON, the command name in it included. The false turns
  // exceptions off, so a broken response parses to a discarded value and fails the check below.
  const auto response =
      nlohmann::json::parse(response_json(id, CommandResult::failure(error)), nullptr, false);
  FUZZ_CHECK(response.is_object() && response["id"] == id && response["ok"] == false);
  return 0;
}
