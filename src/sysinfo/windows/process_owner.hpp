// The user a process runs as, from its token: opened once when the process first appears, as
// the listing names no owner; where the token cannot be opened, from the session manager's list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace halvix::sysinfo::windows {

// The binary form of the SID of the user of process `pid`; none when the process cannot be
// opened (a protected process, or one that ended) or its token not read.
std::optional<std::string> process_user_sid(std::uint32_t pid);
// The same of a process already open (a HANDLE with query rights).
std::optional<std::string> token_user_sid(void* process);
// Every process's user SID by pid, as the session manager lists them: it names the owners of
// the processes whose token an unelevated caller cannot open (SYSTEM's services, other users').
// Empty when it answers nothing.
std::unordered_map<std::uint32_t, std::string> session_user_sids();
// The account of a SID, as "DOMAIN\user" (the domain left out for a local account of the
// machine's own); none when the system knows no account for it.
std::optional<std::string> account_of_sid(const std::string& sid);
// The SID in its text form ("S-1-5-21-..."), for an account the system cannot name.
std::string sid_text(const std::string& sid);

}  // namespace halvix::sysinfo::windows
