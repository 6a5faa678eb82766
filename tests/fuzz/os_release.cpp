// os-release, whose PRETTY_NAME the page greets the user with.
#include "app/system_info.hpp"
#include "check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text = halvix::fuzz::as_text(data, size);
  const std::string name = halvix::app::pretty_name(text);
  // One line's value, never longer than the text it came from.
  FUZZ_CHECK(name.find('\n') == std::string::npos);
  FUZZ_CHECK(name.size() <= text.size());
  // The answer travels to the page as JSON whatever bytes the file held.
  const auto round =
      nlohmann::json::parse(halvix::app::to_json({"u", "h", name})
                                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                            nullptr, false);
  FUZZ_CHECK(round.is_object() && round["os"].is_string());
  return 0;
}
