/*
 * Checks a password in two stages: against the keyed digest of the one last accepted, then, if
 * that fails, against the stored hash through crypt_rn. A full check that succeeds stores the
 * digest, so the next request with the same password ends at the first stage. The user map gains
 * its entries in the constructor and none later, which is why it may be searched without the lock.
 */
#include "exporter/basic_auth.hpp"

#include <crypt.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace halvix::exporter {

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  // Differences pile up instead of ending the loop: 'a' ^ 'c' leaves 2 in it, and no later byte
  // can clear that.
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

namespace {

// The cost of a hash that passed the configuration's check: $2y$NN$...
int cost_of(const std::string& hash) { return (hash[4] - '0') * 10 + (hash[5] - '0'); }

std::string_view as_text(const std::array<unsigned char, 32>& d) {
  return std::string_view(reinterpret_cast<const char*>(d.data()), d.size());
}

}  // namespace

BasicAuth::BasicAuth(const BasicAuthUsers& users) {
  for (const auto& [name, hash] : users) {
    users_[name].hash = hash;
    // The empty test comes first because cost_of reads characters 4 and 5. On equal costs the
    // earlier hash stays.
    if (decoy_.empty() || cost_of(hash) > cost_of(decoy_)) decoy_ = hash;
  }
  if (!users_.empty() && gnutls_rnd(GNUTLS_RND_KEY, key_.data(), key_.size()) != 0)
    throw std::runtime_error("no random key for the password digests");
}

BasicAuth::Digest BasicAuth::digest(std::string_view password) const {
  Digest out{};
  gnutls_hmac_fast(GNUTLS_MAC_SHA256, key_.data(), key_.size(), password.data(), password.size(),
                   out.data());
  return out;
}

bool BasicAuth::remembered(std::string_view user, std::string_view password) {
  if (users_.empty()) return false;
  const Digest given = digest(password);
  std::lock_guard lock(mutex_);
  const auto found = users_.find(user);
  return found != users_.end() && found->second.has_accepted &&
         equal_in_constant_time(as_text(found->second.accepted), as_text(given));
}

bool BasicAuth::check(std::string_view user, std::string_view password) {
  // A NUL would end the password early for crypt(): "secret\0anything" would pass for "secret".
  if (users_.empty() || password.find('\0') != std::string_view::npos) return false;
  // Takes the mutex itself, and std::mutex is not recursive, so it must be called without the lock
  // held.
  if (remembered(user, password)) return true;
  // The hashes never change after the start; only the digests need the lock, so that checks run
  // side by side.
  const auto found = users_.find(user);
  const std::string& hash = found != users_.end() ? found->second.hash : decoy_;
  auto data = std::make_unique<crypt_data>();
  // A string_view need not end in a NUL, which crypt_rn needs; the copy is also ours to wipe.
  const std::string phrase(password);
  const char* computed = crypt_rn(phrase.c_str(), hash.c_str(), data.get(), sizeof *data);
  const bool match = computed != nullptr && equal_in_constant_time(computed, hash);
  explicit_bzero(const_cast<char*>(phrase.data()), phrase.size());
  // An unknown user is refused even if the password happens to fit the decoy.
  if (!match || found == users_.end()) return false;
  std::lock_guard lock(mutex_);
  found->second.accepted = digest(password);
  found->second.has_accepted = true;
  return true;
}

}  // namespace halvix::exporter
