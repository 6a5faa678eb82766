// The account names of SIDs, for the process list and a process's details. Asking the system for
// a name may ask a domain controller, which can take seconds or never answer: no thread that
// draws or samples waits for it. The service accounts every machine has are named at once; any
// other SID is shown as its text until a worker thread of this object has asked for its name,
// and then by that name, or by its text for good where the system knows none.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace halvix::sysinfo::windows {

// "SYSTEM", "LOCAL SERVICE" or "NETWORK SERVICE" for the binary SIDs S-1-5-18, -19 and -20, as
// Windows names them in every language; none for any other.
std::optional<std::string_view> well_known_account(std::string_view sid);

class AccountNames {
 public:
  // `lookup` asks the system for a binary SID's account (none when it knows none); `text` gives
  // a binary SID's text form ("S-1-5-21-...").
  using Lookup = std::function<std::optional<std::string>(const std::string&)>;
  using Text = std::function<std::string(const std::string&)>;
  AccountNames(Lookup lookup, Text text);
  AccountNames(const AccountNames&) = delete;
  AccountNames& operator=(const AccountNames&) = delete;

  // The name as far as it is known now, into `out` (whose room it reuses); a SID seen first is
  // queued for the worker.
  void name(const std::string& sid, std::string& out);

  // The one that the facility and the details share, asking the system; never destroyed, so
  // that a lookup still waiting at the program's end holds nothing up.
  static AccountNames& shared();

 private:
  void work(std::stop_token stop);

  Lookup lookup_;
  Text text_;
  std::mutex mutex_;
  std::condition_variable_any queued_;
  std::unordered_map<std::string, std::string> names_;  // by the SID's binary form
  std::deque<std::string> waiting_;
  std::jthread worker_;  // last: started once everything it reads is made
};

}  // namespace halvix::sysinfo::windows
