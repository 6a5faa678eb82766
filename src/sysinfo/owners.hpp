// Who runs each process, by name. The system tells only an id (a uid, a SID), and turning one into
// a name asks the user database, which may be a network service: each id is asked once, when a
// process that has it first appears, and its name kept for as long as the facility lives.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace halvix::sysinfo {

template <typename Id, typename Hash = std::hash<Id>>
class OwnerNames {
 public:
  // `lookup` asks the system for an id's name; `fallback` names an id the system cannot name
  // (a uid without an account, a SID of a deleted one), so that two such owners still differ.
  using Lookup = std::function<std::optional<std::string>(const Id&)>;
  using Fallback = std::function<std::string(const Id&)>;
  OwnerNames(Lookup lookup, Fallback fallback)
      : lookup_(std::move(lookup)), fallback_(std::move(fallback)) {}

  // The name of `id`, asked of the system only when the id is new. The reference stays valid
  // for the object's life: names are never dropped, and a machine has few owners.
  const std::string& name(const Id& id) {
    auto it = names_.find(id);
    if (it != names_.end()) return it->second;
    std::optional<std::string> found = lookup_(id);
    std::string chosen = found && !found->empty() ? std::move(*found) : fallback_(id);
    return names_.emplace(id, std::move(chosen)).first->second;
  }

  std::size_t size() const { return names_.size(); }

 private:
  Lookup lookup_;
  Fallback fallback_;
  std::unordered_map<Id, std::string, Hash> names_;
};

}  // namespace halvix::sysinfo
