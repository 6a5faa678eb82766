/*
 * Finds the user a process runs as and puts that user into words. A SID travels as its binary
 * bytes in a std::string, copied before the token buffer or the session list it came from is
 * freed. One process is asked through its token, many at once through the session list. The
 * account and text functions take the same bytes back, and the shared AccountNames is built on
 * these two.
 */
#include "win32.hpp"
// clang-format off
#include <sddl.h>
#include <wtsapi32.h>
// clang-format on

#include <string>
#include <vector>

#include "account_names.hpp"
#include "process_owner.hpp"
#include "text/utf16.hpp"

namespace halvix::sysinfo::windows {
namespace {

std::string utf8(const wchar_t* text, DWORD length) {
  return text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

}  // namespace

std::optional<std::string> process_user_sid(std::uint32_t pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return std::nullopt;
  std::optional<std::string> sid = token_user_sid(process);
  CloseHandle(process);
  return sid;
}

// The process handle stays the caller's; only the token opened here is closed.
std::optional<std::string> token_user_sid(void* process) {
  std::optional<std::string> sid;
  HANDLE token = nullptr;
  if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
    DWORD length = 0;
    // This call has no buffer and only yields the length needed; a length still 0 skips the read.
    GetTokenInformation(token, TokenUser, nullptr, 0, &length);
    std::vector<unsigned char> buffer(length);
    if (length > 0 && GetTokenInformation(token, TokenUser, buffer.data(), length, &length)) {
      const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
      if (IsValidSid(user->User.Sid)) {
        // The bytes may contain zeros, so the length comes from the SID and not from a terminator.
        sid.emplace(static_cast<const char*>(user->User.Sid), GetLengthSid(user->User.Sid));
      }
    }
    CloseHandle(token);
  }
  return sid;
}

std::unordered_map<std::uint32_t, std::string> session_user_sids() {
  std::unordered_map<std::uint32_t, std::string> sids;
  WTS_PROCESS_INFOW* processes = nullptr;
  DWORD count = 0;
  if (!WTSEnumerateProcessesW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &processes, &count)) return sids;
  for (DWORD i = 0; i < count; ++i) {
    const PSID sid = processes[i].pUserSid;
    if (sid != nullptr && IsValidSid(sid))
      sids.emplace(processes[i].ProcessId,
                   std::string(static_cast<const char*>(sid), GetLengthSid(sid)));
  }
  WTSFreeMemory(processes);
  return sids;
}

std::optional<std::string> account_of_sid(const std::string& sid) {
  PSID id = const_cast<char*>(sid.data());
  wchar_t name[256];
  wchar_t domain[256];
  // The lengths go in as room, terminator included, and come back as characters without it, as
  // utf8 needs.
  DWORD name_length = 256;
  DWORD domain_length = 256;
  SID_NAME_USE use;
  if (!IsValidSid(id) ||
      !LookupAccountSidW(nullptr, id, name, &name_length, domain, &domain_length, &use)) {
    return std::nullopt;
  }
  wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD computer_length = MAX_COMPUTERNAME_LENGTH + 1;
  // Compared without regard to case. If the computer's name cannot be read, the account counts as
  // not local and keeps its domain.
  const bool local = GetComputerNameW(computer, &computer_length) &&
                     CompareStringOrdinal(computer, static_cast<int>(computer_length), domain,
                                          static_cast<int>(domain_length), TRUE) == CSTR_EQUAL;
  if (local || domain_length == 0) return utf8(name, name_length);
  return utf8(domain, domain_length) + "\\" + utf8(name, name_length);
}

std::string sid_text(const std::string& sid) {
  PSID id = const_cast<char*>(sid.data());
  wchar_t* text = nullptr;
  // The system allocates the text, so it is copied and then released with LocalFree.
  if (!IsValidSid(id) || !ConvertSidToStringSidW(id, &text)) return "?";
  std::string out = utf8(text, static_cast<DWORD>(wcslen(text)));
  LocalFree(text);
  return out;
}

AccountNames& AccountNames::shared() {
  // Created on first use and never deleted, so it remains usable while other static objects are
  // destroyed at exit.
  static auto* names = new AccountNames(account_of_sid, sid_text);
  return *names;
}

}  // namespace halvix::sysinfo::windows
