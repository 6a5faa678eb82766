/*
 * Answers with an account name at once and leaves the slow lookup to a worker thread. A SID that
 * is not well known gets its text form stored in names_ and is queued; the worker later replaces
 * that text with the name found. Callers and worker share the map and the queue under one mutex.
 */
#include "account_names.hpp"

#include <array>
#include <utility>

namespace halvix::sysinfo::windows {

std::optional<std::string_view> well_known_account(std::string_view sid) {
  // Revision 1, one sub-authority, the NT authority (5), then the sub-authority (little-endian).
  constexpr std::string_view kNtAuthority("\x01\x01\x00\x00\x00\x00\x00\x05", 8);
  constexpr std::array<std::pair<unsigned char, std::string_view>, 3> kAccounts{{
      {18, "SYSTEM"},
      {19, "LOCAL SERVICE"},
      {20, "NETWORK SERVICE"},
  }};
  // The size is tested first, so that reading from bytes 8 and 9 stays in range. The last three
  // bytes must be zero for byte 8 alone to hold the sub-authority.
  if (sid.size() != 12 || !sid.starts_with(kNtAuthority) ||
      sid.substr(9) != std::string_view("\0\0\0", 3))
    return std::nullopt;
  for (const auto& [rid, name] : kAccounts) {
    if (static_cast<unsigned char>(sid[8]) == rid) return name;
  }
  return std::nullopt;
}

AccountNames::AccountNames(Lookup lookup, Text text)
    : lookup_(std::move(lookup)),
      text_(std::move(text)),
      worker_([this](std::stop_token stop) { work(std::move(stop)); }) {}

void AccountNames::name(const std::string& sid, std::string& out) {
  if (const auto known = well_known_account(sid)) {
    out.assign(*known);
    return;
  }
  std::lock_guard lock(mutex_);
  const auto found = names_.find(sid);
  if (found != names_.end()) {
    out.assign(found->second);
    return;
  }
  // The stored text also marks the SID as seen, so it is queued only once.
  out = names_.emplace(sid, text_(sid)).first->second;
  waiting_.push_back(sid);
  queued_.notify_one();
}

void AccountNames::work(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // The wait answers true on a stop while lookups are queued: the stop is asked for itself.
  while (queued_.wait(lock, stop, [this] { return !waiting_.empty(); }) && !stop.stop_requested()) {
    const std::string sid = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    std::optional<std::string> found = lookup_(sid);  // may take seconds: outside the lock
    lock.lock();
    // A failed or empty lookup leaves the text in place.
    if (found && !found->empty()) names_[sid] = std::move(*found);
  }
}

}  // namespace halvix::sysinfo::windows
