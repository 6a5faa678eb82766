#include "sysinfo/linux/accounts.hpp"

#include <pwd.h>

#include <cerrno>
#include <vector>

namespace halvix::sysinfo::linux_accounts {

std::optional<std::string> account_name(const uid_t& uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> text(1024);
  // A directory service may answer with more than fits; a megabyte is more than any account.
  while (::getpwuid_r(uid, &entry, text.data(), text.size(), &found) == ERANGE &&
         text.size() < (1u << 20)) {
    text.resize(text.size() * 2);
  }
  if (found == nullptr || found->pw_name == nullptr) return std::nullopt;
  return std::string(found->pw_name);
}

}  // namespace halvix::sysinfo::linux_accounts
