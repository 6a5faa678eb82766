#include "exporter/process_groups.hpp"

#include <algorithm>
#include <utility>

#include "sysinfo/counter_totals.hpp"
#include "text/utf8.hpp"

namespace halvix::exporter {

std::string ProcessGroups::key_of(const sysinfo::Process& process, std::string_view name) const {
  std::string key(name);
  if (options_.by_pid) {
    key += '\0';
    key += std::to_string(process.pid);
  }
  return key;
}

void ProcessGroups::update(const std::vector<sysinfo::Process>& listing,
                           std::chrono::steady_clock::time_point now) {
  for (auto& [key, group] : groups_) {
    group.step = 0;
    group.shown.resident_bytes = 0;
    group.shown.processes = 0;
  }
  for (const sysinfo::Process& process : listing) {
    // Names are grouped as they are shown: two that differ only past the cut are one group.
    const std::string_view name = text::utf8_prefix(process.name, kLabelBytes);
    std::string key = key_of(process, name);
    auto [member, joined] = members_.see(process.pid, process.start_time);
    // A recycled pid or a process that renamed itself joins its group afresh: all of its time
    // is new to that group.
    if (joined || member.group != key) {
      member.cpu_ticks = 0;
      member.group = key;
    }
    const std::uint64_t step = sysinfo::counter_step(member.cpu_ticks, process.cpu_ticks);
    member.cpu_ticks = process.cpu_ticks;
    auto [git, created] = groups_.try_emplace(std::move(key));
    Group& group = git->second;
    if (created) {
      group.shown.name.assign(name);
      if (options_.by_pid) group.shown.pid = process.pid;
    }
    group.shown.cpu_ticks = sysinfo::saturating_add(group.shown.cpu_ticks, step);
    group.step = sysinfo::saturating_add(group.step, step);
    group.shown.resident_bytes =
        sysinfo::saturating_add(group.shown.resident_bytes, process.memory);
    ++group.shown.processes;
  }
  members_.sweep();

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
  for (std::size_t i = 0; i < room; ++i) held[i]->listed = true;
  // A group neither listed nor running has nothing left to count.
  std::erase_if(groups_,
                [](const auto& kv) { return !kv.second.listed && kv.second.shown.processes == 0; });
  for (auto& [key, group] : groups_)
    if (!group.listed) group.last_busiest.reset();

  listed_.clear();
  for (const auto& [key, group] : groups_)
    if (group.listed) listed_.push_back(group.shown);
  std::sort(listed_.begin(), listed_.end(), [](const ProcessGroup& a, const ProcessGroup& b) {
    return std::pair(a.name, a.pid) < std::pair(b.name, b.pid);
  });
}

}  // namespace halvix::exporter
