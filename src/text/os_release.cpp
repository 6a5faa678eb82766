/*
 * Walks os-release text line by line, on views into the caller's buffer, and copies only the value
 * of a line that starts with the key. Comment lines and longer keys that end in the same letters
 * therefore never match.
 */
#include "text/os_release.hpp"

namespace halvix::text {

namespace {

// os-release values follow shell quoting: "…" with \" \\ \$ \` escapes, '…' literal, or bare.
std::string unquote(std::string_view value) {
  if (value.empty()) return {};
  const char quote = value.front();
  // A quote without its closing partner is not stripped: "abc comes back with its leading quote.
  if ((quote != '"' && quote != '\'') || value.size() < 2 || value.back() != quote) {
    return std::string(value);
  }
  value = value.substr(1, value.size() - 2);
  if (quote == '\'') return std::string(value);
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash before any other character stays, so \n remains two characters.
    if (value[i] == '\\' && i + 1 < value.size() &&
        std::string_view("\"\\$`").find(value[i + 1]) != std::string_view::npos) {
      ++i;
    }
    out += value[i];
  }
  return out;
}

}  // namespace

std::string pretty_name(std::string_view os_release) {
  std::string name;
  std::size_t start = 0;
  while (start < os_release.size()) {
    auto end = os_release.find('\n', start);
    if (end == std::string_view::npos) end = os_release.size();
    auto line = os_release.substr(start, end - start);
    // On a last line without a newline this is size + 1, which ends the loop.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    constexpr std::string_view key = "PRETTY_NAME=";
    if (line.starts_with(key)) name = unquote(line.substr(key.size()));  // the last one counts
  }
  return name;
}

}  // namespace halvix::text
