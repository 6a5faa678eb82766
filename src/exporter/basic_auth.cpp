/*
 * Checks a name and password against crypt hashes. The constructor copies the configured hashes
 * and draws the random key. check() then compares the password's digest with the one last accepted
 * for that user, and runs the slow hash only when they differ or none is stored. From the lookup
 * on it holds the mutex, slow hash included, so checks run one at a time.
 */
#include "exporter/basic_auth.hpp"

#include <crypt.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <memory>
#include <stdexcept>

namespace halvix::exporter {

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Collects the differing bits of all bytes instead of stopping at the first: "abc" against "abd"
  // leaves 'c' ^ 'd' = 7.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

BasicAuth::BasicAuth(const BasicAuthUsers& users) {
  for (const auto& [name, hash] : users) users_[name].hash = hash;
  // Without users check() returns before it needs a key, so none is drawn.
  if (!users_.empty() && gnutls_rnd(GNUTLS_RND_KEY, key_.data(), key_.size()) != 0)
    throw std::runtime_error("no random key for the password digests");
}

BasicAuth::Digest BasicAuth::digest(std::string_view password) const {
  Digest out{};
  gnutls_hmac_fast(GNUTLS_MAC_SHA256, key_.data(), key_.size(), password.data(), password.size(),
                   out.data());
  return out;
}

bool BasicAuth::check(std::string_view user, std::string_view password) {
  // A NUL would end the password early for crypt(): "secret\0anything" would pass for "secret".
  if (users_.empty() || password.find('\0') != std::string_view::npos) return false;
  std::lock_guard lock(mutex_);
  const auto found = users_.find(user);
  const Digest given = digest(password);
  const auto as_text = [](const Digest& d) {
    return std::string_view(reinterpret_cast<const char*>(d.data()), d.size());
  };
  if (found != users_.end() && found->second.has_accepted &&
      equal_in_constant_time(as_text(found->second.accepted), as_text(given)))
    return true;
  // An unknown user is checked against a known user's hash, at its cost, and then refused.
  const std::string& hash =
      found != users_.end() ? found->second.hash : users_.begin()->second.hash;
  // crypt_data takes some 32 KB, too much to put on a server thread's stack lightly.
  auto data = std::make_unique<crypt_data>();
  const std::string phrase(password);
  // The stored hash also serves as the setting: crypt_rn takes method, cost and salt from it. The
  // result points into data, and is null on failure.
  const char* computed = crypt_rn(phrase.c_str(), hash.c_str(), data.get(), sizeof *data);
  const bool match = computed != nullptr && equal_in_constant_time(computed, hash);
  if (!match || found == users_.end()) return false;
  found->second.accepted = given;
  found->second.has_accepted = true;
  return true;
}

}  // namespace halvix::exporter
