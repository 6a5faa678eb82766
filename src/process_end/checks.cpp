#include <algorithm>
#include <utility>

#include "process_end/command_line.hpp"
#include "process_end/process_end.hpp"
#include "process_end/seen_process.hpp"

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
    case OpenFailure::hidden:
      return message::kHidden;
  }
  return {};
}

// Every system's command line within the same bound, with how many arguments there are: a reader
// that tells no totals has read them all.
void bound_arguments(Details& d) {
  if (!d.arguments.value) return;
  auto& arguments = *d.arguments.value;
  d.arguments_total = std::max<std::uint64_t>(d.arguments_total, arguments.size());
  if (arguments.size() > kCommandLineArguments) arguments.resize(kCommandLineArguments);
  d.arguments_cut = d.arguments_cut || arguments.size() < d.arguments_total;
}

// The refusals of the checks, in the words of one kind of action.
struct Texts {
  std::string_view first_process, itself, kernel, web_view, other_user, started_by_user,
      unknown_owner, elevation, failed, other_namespace;
};
constexpr Texts kEndTexts{message::kFirstProcess,  message::kItself,    message::kKernel,
                          message::kWebView,       message::kOtherUser, message::kStartedByUser,
                          message::kUnknownOwner,  message::kElevation, message::kFailed,
                          message::kOtherNamespace};
constexpr Texts kActTexts{act_message::kFirstProcess, act_message::kItself,
                          act_message::kKernel,       act_message::kWebView,
                          act_message::kOtherUser,    act_message::kStartedByUser,
                          act_message::kUnknownOwner, act_message::kElevation,
                          act_message::kFailed,       act_message::kOtherNamespace};

std::string_view in_words(std::string_view refusal, const Texts& texts) {
  if (refusal == message::kElevation) return texts.elevation;
  if (refusal == message::kOtherNamespace) return texts.other_namespace;
  return refusal;
}

// The process the user saw, held, once every check has passed: never pid 1, never halvix itself
// or its web view, only a process of the same user whose start time is still the one the user
// saw. Every action on a process of the table passes here.
struct Checked {
  std::unique_ptr<Held> held;  // null exactly when refused
  std::string_view refusal;
};
Checked check(Processes& processes, std::uint32_t pid, std::uint64_t start_time,
              const Texts& texts) {
  // Refused before anything is opened: these never depend on what the pid names now.
  if (pid == 1) return {nullptr, texts.first_process};
  if (pid == processes.own_pid()) return {nullptr, texts.itself};

  SeenProcess seen = open_seen(processes, pid, start_time);
  if (!seen.refusal.empty()) return {nullptr, in_words(seen.refusal, texts)};
  const Facts& facts = *seen.facts;
  // It would take the signal and answer success, and still be listed.
  if (facts.zombie) return {nullptr, message::kZombie};
  if (facts.kernel) return {nullptr, texts.kernel};
  if (std::any_of(facts.lineage.begin(), facts.lineage.end(),
                  [&](const std::string& name) { return processes.is_web_view_name(name); })) {
    return {nullptr, texts.web_view};
  }
  if (facts.owner == Owner::other_user)
    return {nullptr, facts.started_by_user ? texts.started_by_user : texts.other_user};
  if (facts.owner != Owner::same_user) return {nullptr, texts.unknown_owner};
  if (!facts.permitted) return {nullptr, texts.elevation};
  return {std::move(seen.opened.held), {}};
}

Outcome answer(Sent sent, const Texts& texts) {
  switch (sent) {
    case Sent::sent:
      return {true, {}};
    case Sent::gone:
      return refused(message::kEnded);
    case Sent::denied:
      return refused(texts.elevation);
    case Sent::unsupported:
      return refused(message::kNoSuchSignal);
    case Sent::failed:
      break;
  }
  return refused(texts.failed);
}

}  // namespace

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

Described describe_process(Processes& processes, std::uint32_t pid, std::uint64_t start_time) {
  SeenProcess seen = open_seen(processes, pid, start_time);
  if (seen.refusal == message::kOtherNamespace)
    return {std::nullopt, std::string(message::kOtherNamespaceDetails)};
  if (!seen.refusal.empty()) return {std::nullopt, std::string(seen.refusal)};
  std::optional<Details> details = seen.opened.held->details();
  if (!details) return {std::nullopt, std::string(message::kEnded)};
  bound_arguments(*details);
  return {std::move(details), {}};
}

Outcome end_process(Processes& processes, const Request& request) {
  const bool ending = request.mode == Mode::end || request.mode == Mode::force;
  Checked checked =
      check(processes, request.pid, request.start_time, ending ? kEndTexts : kActTexts);
  if (!checked.held) return refused(checked.refusal);
  return answer(checked.held->send(request.mode), ending ? kEndTexts : kActTexts);
}

Outcome set_priority(Processes& processes, const PriorityRequest& request) {
  if (request.priority < kNormalPriority || request.priority > kLowestPriority)
    return refused(message::kRaise);
  Checked checked = check(processes, request.pid, request.start_time, kActTexts);
  if (!checked.held) return refused(checked.refusal);
  const std::optional<int> now = checked.held->priority();
  if (!now) return refused(message::kEnded);
  // Asking for the priority it has already is no raise; it changes nothing.
  if (request.priority < *now) return refused(message::kRaise);
  if (request.priority == *now) return {true, {}};
  return answer(checked.held->set_priority(request.priority), kActTexts);
}

}  // namespace halvix::process_end
