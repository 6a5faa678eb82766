// User names from the user database (its files, or a directory service behind it).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace halvix::sysinfo::linux_accounts {

// The account name of `uid`; none when no account has it.
std::optional<std::string> account_name(const uid_t& uid);

}  // namespace halvix::sysinfo::linux_accounts
