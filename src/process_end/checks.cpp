#include <algorithm>
#include <utility>

#include "process_end/process_end.hpp"

namespace halvix::process_end {
namespace {

Outcome refused(std::string_view why) { return {false, std::string(why)}; }

std::string_view open_refusal(OpenFailure failure) {
  switch (failure) {
    case OpenFailure::none:
      break;
    case OpenFailure::gone:
      return message::kEnded;
    case OpenFailure::denied:
      return message::kElevation;
    case OpenFailure::unsupported:
      return message::kUnsupported;
    case OpenFailure::not_a_process:
      return message::kNotAProcess;
    case OpenFailure::other_namespace:
      return message::kOtherNamespace;
  }
  return {};
}

// The process the user saw, held, with its facts: `pid` opened and found with `start_time`. Every
// request about one process of the table passes here, so that none concerns another one.
struct SeenProcess {
  Opened opened;
  std::optional<Facts> facts;  // set exactly when refusal is empty
  std::string_view refusal;
};
SeenProcess open_seen(Processes& processes, std::uint32_t pid, std::uint64_t start_time) {
  SeenProcess seen{processes.open(pid), std::nullopt, {}};
  seen.refusal = open_refusal(seen.opened.failure);
  if (!seen.refusal.empty()) return seen;
  seen.facts = seen.opened.held->facts();
  // Another start time: the process the user saw ended and its pid now names another one.
  if (!seen.facts || seen.facts->start_time != start_time) {
    seen.facts.reset();
    seen.refusal = message::kEnded;
  }
  return seen;
}

}  // namespace

Described describe_process(Processes& processes, std::uint32_t pid, std::uint64_t start_time) {
  SeenProcess seen = open_seen(processes, pid, start_time);
  if (!seen.refusal.empty()) return {std::nullopt, std::string(seen.refusal)};
  std::optional<Details> details = seen.opened.held->details();
  if (!details) return {std::nullopt, std::string(message::kEnded)};
  return {std::move(details), {}};
}

Outcome end_process(Processes& processes, const Request& request) {
  // Refused before anything is opened: these never depend on what the pid names now.
  if (request.pid == 1) return refused(message::kFirstProcess);
  if (request.pid == processes.own_pid()) return refused(message::kItself);

  const SeenProcess seen = open_seen(processes, request.pid, request.start_time);
  if (!seen.refusal.empty()) return refused(seen.refusal);
  const Opened& opened = seen.opened;
  const std::optional<Facts>& facts = seen.facts;
  // It would take the signal and answer success, and still be listed.
  if (facts->zombie) return refused(message::kZombie);
  if (facts->kernel) return refused(message::kKernel);
  if (std::any_of(facts->lineage.begin(), facts->lineage.end(),
                  [&](const std::string& name) { return processes.is_web_view_name(name); })) {
    return refused(message::kWebView);
  }
  if (facts->owner == Owner::other_user) return refused(message::kOtherUser);
  if (facts->owner != Owner::same_user) return refused(message::kUnknownOwner);
  if (!facts->permitted) return refused(message::kElevation);

  switch (opened.held->send(request.mode)) {
    case Sent::sent:
      return {true, {}};
    case Sent::gone:
      return refused(message::kEnded);
    case Sent::denied:
      return refused(message::kElevation);
    case Sent::failed:
      break;
  }
  return refused(message::kFailed);
}

}  // namespace halvix::process_end
