#include <algorithm>

#include "process_end/process_end.hpp"

namespace halvix::process_end {
namespace {

Outcome refused(std::string_view why) { return {false, std::string(why)}; }

}  // namespace

Outcome end_process(Processes& processes, const Request& request) {
  // Refused before anything is opened: these never depend on what the pid names now.
  if (request.pid == 1) return refused(message::kFirstProcess);
  if (request.pid == processes.own_pid()) return refused(message::kItself);

  const Opened opened = processes.open(request.pid);
  switch (opened.failure) {
    case OpenFailure::none:
      break;
    case OpenFailure::gone:
      return refused(message::kEnded);
    case OpenFailure::denied:
      return refused(message::kElevation);
    case OpenFailure::unsupported:
      return refused(message::kUnsupported);
    case OpenFailure::not_a_process:
      return refused(message::kNotAProcess);
    case OpenFailure::other_namespace:
      return refused(message::kOtherNamespace);
  }

  const std::optional<Facts> facts = opened.held->facts();
  // Another start time: the process the user saw ended and its pid now names another one.
  if (!facts || facts->start_time != request.start_time) return refused(message::kEnded);
  // It would take the signal and answer success, and still be listed.
  if (facts->zombie) return refused(message::kZombie);
  if (facts->kernel) return refused(message::kKernel);
  if (std::any_of(facts->lineage.begin(), facts->lineage.end(),
                  [&](const std::string& name) { return processes.is_web_view_name(name); })) {
    return refused(message::kWebView);
  }
  if (facts->owner == Owner::other_user) return refused(message::kOtherUser);
  if (facts->owner != Owner::same_user) return refused(message::kUnknownOwner);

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
