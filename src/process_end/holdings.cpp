/*
 * Answers the three list requests through one shared path. The list template opens the process,
 * turns each way that can fail into an ended flag, a refusal or a withheld sentence, and otherwise
 * takes the entries from the reader it is given. Each public function then sorts those entries,
 * cuts them to the bound and adds a sentence when something was left off. Sorting has to come
 * before cutting, because the order decides which entries survive. The remaining functions turn
 * enum values and counts into the words the page reads.
 */
#include "process_end/holdings.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "process_end/process_end.hpp"
#include "process_end/seen_process.hpp"

namespace halvix::process_end {
namespace {

// How one list speaks of what it holds, in the sentences above it.
struct Words {
  std::string_view noun;      // "halvix cannot see the files of another user's process."
  std::string_view counted;   // "halvix could not read 3 of the process's open files."
  std::string_view not_here;  // where the system has no such list
};
constexpr Words kFileWords{"files", "open files",
                           "On Windows, a process's open files are out of reach without a driver."};
constexpr Words kConnectionWords{"connections", "connections", ""};
constexpr Words kMapWords{"memory maps", "memory maps",
                          "On Windows, halvix does not list a process's memory maps."};

std::string withheld_text(Withholding why, const Words& words) {
  switch (why) {
    case Withholding::none:
      break;
    case Withholding::other_user:
      return "halvix cannot see the " + std::string(words.noun) + " of another user's process.";
    case Withholding::hidden:
      return "The system hides this process's " + std::string(words.noun) + " (hidepid).";
    case Withholding::refused:
      return "The process does not let halvix see its " + std::string(words.noun) +
             ", though it is yours (it is not dumpable).";
    case Withholding::not_here:
      return std::string(words.not_here);
  }
  return {};
}

// One sentence after another, as the page shows them.
void add_sentence(std::string& text, const std::string& sentence) {
  if (sentence.empty()) return;
  if (!text.empty()) text += ' ';
  text += sentence;
}

// The process the user saw, when halvix may look into it: of the user's own, as every action
// asks. Another user's is withheld whether or not the system would let halvix read it (it does
// for root), so the lists answer alike under any account.
template <typename T, typename Read>
Listing<T> list(Processes& processes, std::uint32_t pid, std::uint64_t start_time,
                const Words& words, Read read) {
  Listing<T> out;
  SeenProcess seen = open_seen(processes, pid, start_time);
  // A zombie counts as ended although its pid can still be opened. This test stands before the
  // general refusal below, so that an ended process sets the flag and leaves the refusal text
  // empty.
  if (seen.refusal == message::kEnded || (seen.facts && seen.facts->zombie)) {
    out.ended = true;
    return out;
  }
  // Also ahead of the general refusal: a hidden process is reported as a list with something
  // withheld, not as a request that cannot be answered.
  if (seen.opened.failure == OpenFailure::hidden) {
    out.withheld = withheld_text(Withholding::hidden, words);
    return out;
  }
  if (!seen.refusal.empty()) {
    out.refusal =
        seen.refusal == message::kOtherNamespace ? message::kOtherNamespaceDetails : seen.refusal;
    return out;
  }
  // An empty refusal means open_seen has read the facts and kept the hold, so both are
  // dereferenced from here on without a check. An owner that could not be determined gets the
  // other-user sentence too.
  if (seen.facts->owner != Owner::same_user) {
    out.withheld = withheld_text(Withholding::other_user, words);
    return out;
  }
  std::optional<Holding<T>> held = read(*seen.opened.held);
  // The process can still end between the opening and this reading; a reader that returns nothing
  // is taken to mean that.
  if (!held) {
    out.ended = true;
    return out;
  }
  out.withheld = withheld_text(held->withheld, words);
  // Unreadable entries do not spoil the list: those that were read are still passed on, with this
  // sentence added after any withholding text.
  if (held->unreadable > 0)
    add_sentence(out.withheld, "halvix could not read " + grouped(held->unreadable) +
                                   " of the process's " + std::string(words.counted) + ".");
  out.entries = std::move(held->entries);
  return out;
}

// The first kHoldingsShown entries of a list in its order, and how many there were.
template <typename T>
std::size_t bound(std::vector<T>& entries, std::size_t total) {
  // Readers that read everything report 0, so the entry count stands in for the total. It must be
  // taken before the resize: 2,500 entries with total 0 give 2,500 and leave 2,000 in the list.
  total = std::max(total, entries.size());
  if (entries.size() > kHoldingsShown) entries.resize(kHoldingsShown);
  return total;
}

// A UDP socket without a peer has no listen state; unconnected is its nearest equivalent, so both
// are sorted to the top.
bool listening(const Connection& c) {
  return c.state == SocketState::listen || c.state == SocketState::unconnected;
}

}  // namespace

Listing<OpenFile> list_files(Processes& processes, std::uint32_t pid, std::uint64_t start_time) {
  // Listing has no field for the reader's total, so the lambda copies it out here before the list
  // template drops the rest of the holding.
  std::size_t total = 0;
  Listing<OpenFile> out = list<OpenFile>(processes, pid, start_time, kFileWords, [&](Held& held) {
    // The bound goes to the reader as well, so a process with very many descriptors need not have
    // each one examined. With 2,000 entries returned and a total of 5,000, the sentence below
    // reads "the first 2,000 of 5,000 open files".
    auto read = held.files(kHoldingsShown);
    if (read) total = read->total;
    return read;
  });
  std::sort(out.entries.begin(), out.entries.end(),
            [](const OpenFile& a, const OpenFile& b) { return a.fd < b.fd; });
  for (OpenFile& file : out.entries) {
    // A pipe's or a socket's position is always 0, a directory's a cookie of its listing.
    if (file.kind != FileKind::file && file.kind != FileKind::device) file.position.reset();
  }
  total = bound(out.entries, total);
  if (total > out.entries.size())
    add_sentence(out.withheld, "halvix shows the first " + grouped(out.entries.size()) + " of " +
                                   grouped(total) + " open files.");
  return out;
}

Listing<Connection> list_connections(Processes& processes, std::uint32_t pid,
                                     std::uint64_t start_time) {
  Listing<Connection> out = list<Connection>(processes, pid, start_time, kConnectionWords,
                                             [](Held& held) { return held.connections(); });
  // The key is negated because false sorts before true, which puts listening sockets first. The
  // addresses go in by std::cref, which make_tuple turns into plain references, so that comparing
  // does not copy strings. A connection without a descriptor counts as -1 and precedes its equals
  // that have one.
  const auto order = [](const Connection& c) {
    return std::make_tuple(!listening(c), c.protocol, c.local_port, std::cref(c.local_address),
                           std::cref(c.remote_address), c.remote_port, c.fd.value_or(-1));
  };
  std::stable_sort(out.entries.begin(), out.entries.end(),
                   [&](const Connection& a, const Connection& b) { return order(a) < order(b); });
  // The connection reader is given no limit, so the list is complete here and its own size is the
  // total.
  const std::size_t total = bound(out.entries, 0);
  if (total > out.entries.size())
    add_sentence(out.withheld, "halvix shows " + grouped(out.entries.size()) + " of " +
                                   grouped(total) + " connections, the listening ones first.");
  return out;
}

Listing<MemoryMap> list_memory_maps(Processes& processes, std::uint32_t pid,
                                    std::uint64_t start_time) {
  Listing<MemoryMap> out = list<MemoryMap>(processes, pid, start_time, kMapWords,
                                           [](Held& held) { return held.memory_maps(); });
  std::stable_sort(
      out.entries.begin(), out.entries.end(), [](const MemoryMap& a, const MemoryMap& b) {
        // Resident and size are swapped between the two sides, so larger comes first, while path
        // keeps its normal order to settle ties. A map with 8 MB resident precedes one with 4 MB,
        // whatever their sizes.
        return std::tie(b.resident, b.size, a.path) < std::tie(a.resident, a.size, b.path);
      });
  const std::size_t total = bound(out.entries, 0);
  if (total > out.entries.size())
    add_sentence(out.withheld, "halvix shows the " + grouped(out.entries.size()) + " largest of " +
                                   grouped(total) + " memory maps.");
  return out;
}

std::string_view kind_name(FileKind kind) {
  switch (kind) {
    case FileKind::file:
      return "file";
    case FileKind::directory:
      return "directory";
    case FileKind::pipe:
      return "pipe";
    case FileKind::socket:
      return "socket";
    case FileKind::device:
      return "device";
    case FileKind::anon:
      return "anon";
    case FileKind::other:
      break;
  }
  return "other";
}

std::string_view mode_name(FileMode mode) {
  switch (mode) {
    case FileMode::read:
      return "read";
    case FileMode::write:
      return "write";
    case FileMode::read_write:
      break;
  }
  return "read-write";
}

std::string_view protocol_name(Protocol protocol) {
  // Indexed by the enum's value: the names must stay in the order of Protocol's enumerators, and a
  // new enumerator needs its name here.
  constexpr std::string_view kNames[] = {"tcp", "tcp6", "udp", "udp6"};
  return kNames[static_cast<std::size_t>(protocol)];
}

std::string_view state_name(SocketState state) {
  // The same rule as for the protocols: one name for each SocketState, in declaration order.
  constexpr std::string_view kNames[] = {
      "established", "syn_sent",   "syn_received", "fin_wait1", "fin_wait2", "time_wait",
      "close",       "close_wait", "last_ack",     "listen",    "closing",   "new_syn_received",
      "unconnected", "connected"};
  return kNames[static_cast<std::size_t>(state)];
}

std::string_view kind_name(MapKind kind) {
  // One name for each MapKind, in declaration order.
  constexpr std::string_view kNames[] = {"file", "deleted", "heap", "stack", "anonymous", "other"};
  return kNames[static_cast<std::size_t>(kind)];
}

std::string grouped(std::size_t count) {
  std::string digits = std::to_string(count);
  // Works from the right, so an inserted comma never shifts a position still to come: 1234567
  // becomes 1234,567 and then 1,234,567. Three digits or fewer stay as they are.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

}  // namespace halvix::process_end
