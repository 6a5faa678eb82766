#include "exporter/process_groups.hpp"

#include <algorithm>
#include <utility>

#include "sysinfo/counter_totals.hpp"
#include "text/utf8.hpp"

namespace halvix::exporter {

namespace {

// Ended groups kept for each group asked for: the listed ones are at most twice that, so a
// group that ends keeps its total through a good many others that end after it.
constexpr std::size_t kEndedPerTop = 4;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view kernel_thread_kind(std::string_view name) {
  // The kernel names a thread's instance after a '/' (its processor, device or work), or else
  // by a number at the end, after a '_' or '-' or none.
  if (const std::size_t slash = name.find('/'); slash != 0 && slash != std::string_view::npos)
    return name.substr(0, slash);
  std::string_view kind = name;
  while (!kind.empty() && is_digit(kind.back())) kind.remove_suffix(1);
  if (kind.size() == name.size()) return name;
  if (!kind.empty() && (kind.back() == '_' || kind.back() == '-')) kind.remove_suffix(1);
  return kind.empty() ? name : kind;
}

std::string_view ProcessGroups::name_of(const sysinfo::Process& process) const {
  const std::string_view name = process.kernel_thread && !options_.kernel_threads_apart
                                    ? kernel_thread_kind(process.name)
                                    : std::string_view(process.name);
  // Names are grouped as they are shown: two that differ only past the cut are one group.
  return text::utf8_prefix(name, kLabelBytes);
}

std::string ProcessGroups::key_of(const sysinfo::Process& process, std::string_view name) const {
  std::string key(name);
  if (options_.by_pid) {
    key += '\0';
    key += std::to_string(process.pid);
  }
  return key;
}

ProcessGroups::Group& ProcessGroups::group_for(std::string&& key, std::string_view name,
                                               const sysinfo::Process& process) {
  const auto found = groups_.find(key);
  if (found != groups_.end()) return found->second;
  Group group;
  if (auto ended = ended_.find(key); ended != ended_.end()) {
    // Back after its members ended: its series goes on from where it stopped.
    group.shown = std::move(ended->second.shown);
    group.ever_listed = true;
    ended_.erase(ended);
  } else {
    group.shown.name.assign(name);
    if (options_.by_pid) group.shown.pid = process.pid;
  }
  return groups_.emplace(std::move(key), std::move(group)).first->second;
}

void ProcessGroups::count(const std::vector<sysinfo::Process>& listing, std::uint64_t began) {
  for (auto& [key, group] : groups_) {
    group.step = 0;
    group.shown.resident_bytes = 0;
    group.shown.processes = 0;
  }
  for (const sysinfo::Process& process : listing) {
    const std::string_view name = name_of(process);
    auto [member, fresh] = members_.see(process.pid, process.start_time);
    // The first listing is every process's baseline. A process new since then counts from its
    // start if it started after the previous listing began (start times are cut to the tick:
    // one that started in that tick just before it, and that it missed, was in no earlier
    // listing); else a listing missed it, and what it used may have been counted already.
    if (fresh) {
      const bool started_since = baseline_taken_ && process.start_time >= previous_began_;
      member.cpu_ticks = started_since ? 0 : process.cpu_ticks;
    }
    // A process's time never goes back; should a reading say so, nothing counts until it is
    // past the most it was seen at, which was counted already.
    const std::uint64_t step =
        process.cpu_ticks > member.cpu_ticks ? process.cpu_ticks - member.cpu_ticks : 0;
    member.cpu_ticks = std::max(member.cpu_ticks, process.cpu_ticks);
    // The time since the previous listing goes to the group the process has now.
    Group& group = group_for(key_of(process, name), name, process);
    group.shown.cpu_ticks = sysinfo::saturating_add(group.shown.cpu_ticks, step);
    // The first listing ranks the groups by the time used before it, which no counter holds.
    group.step = sysinfo::saturating_add(group.step, baseline_taken_ ? step : process.cpu_ticks);
    group.shown.resident_bytes =
        sysinfo::saturating_add(group.shown.resident_bytes, process.memory);
    ++group.shown.processes;
  }
  members_.sweep();
  baseline_taken_ = true;
  previous_began_ = began;
}

void ProcessGroups::update(const std::vector<sysinfo::Process>& listing,
                           std::chrono::steady_clock::time_point now, std::uint64_t began) {
  count(listing, began);
  choose_listed(now);
  forget_idle();
  listed_.clear();
  for (const auto& [key, group] : groups_)
    if (group.listed) listed_.push_back(group.shown);
  std::sort(listed_.begin(), listed_.end(), [](const ProcessGroup& a, const ProcessGroup& b) {
    return std::pair(a.name, a.pid) < std::pair(b.name, b.pid);
  });
}

void ProcessGroups::choose_listed(std::chrono::steady_clock::time_point now) {
  // The busiest now: most processor time gained, then most in all, then the label.
  std::vector<Group*> running;
  for (auto& [key, group] : groups_)
    if (group.shown.processes > 0) running.push_back(&group);
  const std::size_t top = std::min(options_.top, running.size());
  const auto busier = [](const Group* a, const Group* b) {
    if (a->step != b->step) return a->step > b->step;
    if (a->shown.cpu_ticks != b->shown.cpu_ticks) return a->shown.cpu_ticks > b->shown.cpu_ticks;
    return std::pair(a->shown.name, a->shown.pid) < std::pair(b->shown.name, b->shown.pid);
  };
  std::partial_sort(running.begin(), running.begin() + static_cast<std::ptrdiff_t>(top),
                    running.end(), busier);
  for (std::size_t i = 0; i < top; ++i) running[i]->last_busiest = now;

  // Listed: the busiest now and those out of the busiest for less than the hold, at most twice
  // the number asked for (the longest out go first), so that churn cannot grow the text.
  std::vector<Group*> held;
  for (auto& [key, group] : groups_)
    if (group.last_busiest && now - *group.last_busiest < options_.hold) held.push_back(&group);
  const std::size_t room = std::min(held.size(), 2 * options_.top);
  std::partial_sort(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(room), held.end(),
                    [&](const Group* a, const Group* b) {
                      if (*a->last_busiest != *b->last_busiest)
                        return *a->last_busiest > *b->last_busiest;
                      return busier(a, b);
                    });
  for (auto& [key, group] : groups_) group.listed = false;
  for (std::size_t i = 0; i < room; ++i) held[i]->listed = held[i]->ever_listed = true;
  for (auto& [key, group] : groups_)
    if (!group.listed) group.last_busiest.reset();
}

void ProcessGroups::forget_idle() {
  // A group neither listed nor running has nothing left to count; one that was ever listed
  // keeps its total among the ended, the latest ended so many.
  for (auto it = groups_.begin(); it != groups_.end();) {
    Group& group = it->second;
    if (group.listed || group.shown.processes > 0) {
      ++it;
      continue;
    }
    if (group.ever_listed) ended_[it->first] = {std::move(group.shown), ended_count_++};
    it = groups_.erase(it);
  }
  const std::size_t keep = kEndedPerTop * options_.top;
  if (ended_.size() <= keep) return;
  std::vector<std::uint64_t> orders;
  orders.reserve(ended_.size());
  for (const auto& [key, ended] : ended_) orders.push_back(ended.order);
  const auto cut = orders.end() - static_cast<std::ptrdiff_t>(keep);
  std::nth_element(orders.begin(), cut, orders.end());
  // The `keep` latest are those from the cut on.
  const std::uint64_t oldest_kept = keep > 0 ? *cut : ended_count_;
  std::erase_if(ended_, [&](const auto& kv) { return kv.second.order < oldest_kept; });
}

}  // namespace halvix::exporter
