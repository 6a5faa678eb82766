/*
 * Hands addresses and file paths to the desktop, either because the page ran a command or because
 * the runtime offered a link. Both routes for an address meet in open, which checks it before
 * launch_url sees it; reveal resolves a path before passing it on. The free functions supply two
 * of the tests: glob matching against the configured scope, and a scheme list for links.
 */
#include "shell/opener.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <vector>

#include "shell/app.hpp"
#include "shell/desktop.hpp"

namespace halvix::shell {

namespace {

using nlohmann::json;

// Returns the text before the first colon in lower case, so "MAILTO:a" gives "mailto"; without a
// colon the result is empty, which matches none of the outward schemes.
std::string lower_scheme(std::string_view url) {
  std::string scheme;
  for (const char c : url) {
    if (c == ':') return scheme;
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return {};
}

class Opener final : public Plugin {
 public:
  explicit Opener(OpenerOptions options) : options_(std::move(options)) {
    // Empty functions are replaced here, so open and reveal can call theirs without testing them.
    if (!options_.launch_url) options_.launch_url = launch_with_desktop;
    if (!options_.reveal) options_.reveal = reveal_with_desktop;
  }

  std::string name() const override { return "opener"; }

  std::vector<std::pair<std::string, CommandHandler>> commands() override {
    return {
        {"open_url",
         [this](const json& args, const CommandContext& context) {
           if (args.contains("with")) {
             // Naming the program to run would let the page choose what gets executed.
             return CommandResult::failure("opening with a chosen program is not supported");
           }
           return open(args.at("url").get_ref<const std::string&>(), context.config);
         }},
        {"reveal_item_in_dir",
         [this](const json& args, const CommandContext&) {
           return reveal(args.at("path").get_ref<const std::string&>());
         }},
    };
  }

  // True means the link was taken, not that it opened: a refused or failed address is logged and
  // still ends the runtime's search through the plug-ins.
  bool open_link(const std::string& url, const Config& config) override {
    if (!options_.open_links || !is_outward_link(url)) return false;
    if (const auto result = open(url, config); !result.ok) {
      std::cerr << "halvix: " << result.error << "\n";
    }
    return true;
  }

 private:
  CommandResult open(const std::string& url, const Config& config) const {
    // Blanks and control characters are never part of an address that we hand to another program.
    const bool plain = std::none_of(url.begin(), url.end(),
                                    [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
    if (!url_in_scope(config.opener_scope, url) || !plain || !is_valid_address(url)) {
      return CommandResult::failure("Not allowed to open url " + url);
    }
    if (const auto error = options_.launch_url(url); !error.empty()) {
      return CommandResult::failure("Failed to open url " + url + ": " + error);
    }
    return CommandResult::success();
  }

  CommandResult reveal(const std::string& path) const {
    // Only an existing absolute path, resolved, so that "..", links or relative names cannot
    // point the file manager somewhere other than what the text seems to say.
    std::error_code error;
    // The text is UTF-8 on every platform.
    const std::filesystem::path given(
        std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
    // An embedded zero is refused because an interface taking C strings would stop there and act
    // on a shorter path than the one given.
    if (path.empty() || !given.is_absolute() || path.find('\0') != std::string::npos) {
      return CommandResult::failure("Path must be absolute: " + path);
    }
    // Fails for an item that does not exist; with the error argument that comes back as a code
    // instead of an exception.
    const auto item = std::filesystem::canonical(given, error);
    if (error) return CommandResult::failure("Path not found: " + path);
    const auto parent = item.has_parent_path() ? item.parent_path() : item;
    if (const auto failure = options_.reveal(file_url(parent), file_url(item)); !failure.empty()) {
      return CommandResult::failure("Failed to reveal " + path + ": " + failure);
    }
    return CommandResult::success();
  }

  OpenerOptions options_;
};

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with one backtrack point: linear in practice, never exponential.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // The last star takes one more character and matching resumes behind it. With "*ab" against
      // "aab", the "b" fails on the second "a", resume goes from 0 to 1, and "ab" then matches to
      // the end.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// One matching pattern is enough; an empty scope admits nothing.
bool url_in_scope(std::span<const std::string> scope, std::string_view url) {
  for (const auto& pattern : scope) {
    if (glob_match(pattern, url)) return true;
  }
  return false;
}

bool is_outward_link(std::string_view url) {
  const auto scheme = lower_scheme(url);
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

std::unique_ptr<Plugin> make_opener(OpenerOptions options) {
  return std::make_unique<Opener>(std::move(options));
}

}  // namespace halvix::shell
