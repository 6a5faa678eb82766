// Basic authentication against bcrypt hashes. bcrypt costs tens of milliseconds a check, by
// design; a scraper sends the same credentials with every scrape, so a password once accepted is
// remembered as a keyed digest (never itself) and checked against that until it changes.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "exporter/web_config.hpp"

namespace halvix::exporter {

class BasicAuth {
 public:
  explicit BasicAuth(const BasicAuthUsers& users);
  // Whether any user is configured: without one, every request is served.
  bool required() const { return !users_.empty(); }
  // Whether the password is the one last accepted for the user: no bcrypt, at once.
  bool remembered(std::string_view user, std::string_view password);
  // Whether the password is the user's. An unknown user is checked against the hash of the
  // highest cost in the file, so that the time taken does not tell which names exist. Checks may
  // run on several threads at once.
  bool check(std::string_view user, std::string_view password);

 private:
  using Digest = std::array<unsigned char, 32>;
  struct User {
    std::string hash;
    Digest accepted{};  // of the password last accepted, under key_
    bool has_accepted = false;
  };
  Digest digest(std::string_view password) const;

  std::array<unsigned char, 32> key_{};  // random for each run
  std::mutex mutex_;                     // for the accepted digests
  std::map<std::string, User, std::less<>> users_;
  std::string decoy_;  // the costliest hash, which an unknown user is checked against
};

// Whether two strings are equal, in a time that depends on their lengths only.
bool equal_in_constant_time(std::string_view a, std::string_view b);

}  // namespace halvix::exporter
