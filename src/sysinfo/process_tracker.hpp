// "The same process as last time", the same rule for every reader of a process listing: a
// process is its pid and its start time. What a reader keeps about a process (its previous
// counters, its name, its owner) lives while that process does, starts afresh when the pid comes
// back for another process (another start time), and is forgotten once a listing no longer holds
// it. The counter arithmetic beside it (counter_totals.hpp) does the same for devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace halvix::sysinfo {

template <class State>
class ProcessTracker {
 public:
  struct Tracked {
    State& state;
    // Seen for the first time, or its pid now belongs to another process: `state` is new, no
    // earlier reading of this process exists.
    bool fresh;
  };

  // What a state is handed to as it goes (a reused pid's old process, or one the listing lost),
  // for what it holds outside itself (open files); nothing by default.
  struct Keep {
    void operator()(State&) const {}
  };

  // Process `pid`, started at `start_time`, in the current listing. `retire` is given the state
  // of the process that had the pid before, when another one has it now.
  template <class Retire = Keep>
  Tracked see(std::uint32_t pid, std::uint64_t start_time, Retire&& retire = {}) {
    auto [it, inserted] = processes_.try_emplace(pid);
    Entry& entry = it->second;
    const bool fresh = inserted || entry.start_time != start_time;
    if (fresh && !inserted) {
      retire(entry.state);
      entry.state = State{};
    }
    entry.start_time = start_time;
    entry.listing = listing_;
    return {entry.state, fresh};
  }

  // The state of a process the table holds, whatever its start time, without marking it seen;
  // null for a pid it does not hold. For a reader that needs what it kept (an open file) to read
  // the start time at all.
  State* find(std::uint32_t pid) {
    const auto it = processes_.find(pid);
    return it != processes_.end() ? &it->second.state : nullptr;
  }

  // Closes the current listing: forgets every process it did not see, each state given to
  // `retire` first. The table keeps its buckets for the next listing.
  template <class Retire = Keep>
  void sweep(Retire&& retire = {}) {
    for (auto it = processes_.begin(); it != processes_.end();) {
      if (it->second.listing == listing_) {
        ++it;
        continue;
      }
      retire(it->second.state);
      it = processes_.erase(it);
    }
    ++listing_;
  }

  // Processes held now.
  std::size_t size() const { return processes_.size(); }

 private:
  struct Entry {
    State state{};
    std::uint64_t start_time = 0;
    std::uint64_t listing = 0;  // the last listing that saw it
  };

  std::unordered_map<std::uint32_t, Entry> processes_;
  std::uint64_t listing_ = 0;
};

}  // namespace halvix::sysinfo
