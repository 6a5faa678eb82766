#include "exporter/admission.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace halvix::exporter {

namespace {

constexpr auto kNever = Admission::Clock::time_point::max();

}  // namespace

Admission::Address& Admission::address(const std::string& peer) {
  if (addresses_.size() >= limits_.addresses && addresses_.find(peer) == addresses_.end()) {
    forget_quiet_addresses(
        addresses_, limits_.addresses, [](const Address& a) { return a.open > 0; },
        [](const Address& a) -> const DecayingCount& { return a.silent; });
  }
  return addresses_[peer];
}

double Admission::silent(const std::string& peer, Clock::time_point now) const {
  const auto it = addresses_.find(peer);
  return it == addresses_.end() ? 0 : it->second.silent.at(now, limits_.half_life);
}

void Admission::add_silent(const std::string& peer, Clock::time_point now, double change) {
  address(peer).silent.add(change, now, limits_.half_life);
}

bool Admission::suspect(const std::string& peer, Clock::time_point now) const {
  return silent(peer, now) >= limits_.suspect_after;
}

int Admission::close(Connections::iterator it) {
  Connection& c = it->second;
  c.closing = true;
  c.deadline = kNever;
  if (const auto a = addresses_.find(c.peer);
      !c.turned_away && a != addresses_.end() && a->second.open > 0)
    --a->second.open;
  return c.fd;
}

Admission::Decision Admission::turn_away() const {
  unsigned away = 0;
  for (const auto& [id, c] : connections_) away += c.turned_away && !c.closing;
  if (away >= limits_.turned_away) return {};
  return {true, std::nullopt, true};
}

Admission::Connections::iterator Admission::own_place(const std::string& peer, bool any_age,
                                                      Clock::time_point now) {
  // Its connection that has waited longest for a request; none that is being answered, and
  // unless `any_age`, none whose request may still be on its way within its grace.
  auto way = connections_.end();
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    const Connection& c = it->second;
    if (c.closing || c.answering || c.turned_away || c.fd < 0 || c.peer != peer) continue;
    if (!any_age && !c.requested && now < c.opened + limits_.grace) continue;
    if (way == connections_.end() || c.deadline < way->second.deadline) way = it;
  }
  return way;
}

Admission::Connections::iterator Admission::crowded_suspect(Clock::time_point now) {
  const std::string* most = nullptr;
  unsigned held = 1;
  for (const auto& [peer, a] : addresses_) {
    if (a.open > held && a.silent.at(now, limits_.half_life) >= limits_.suspect_after) {
      most = &peer;
      held = a.open;
    }
  }
  return most ? own_place(*most, true, now) : connections_.end();
}

Admission::Connections::iterator Admission::place_of_another(bool suspect_peer,
                                                             Clock::time_point now) {
  // Ranked: new silent connections of suspect addresses, then new ones past their grace, then
  // kept-alive ones that wait for their next request (suspect addresses' first); within a rank,
  // the one nearest its deadline. A suspect newcomer may take only a silent one past its grace.
  auto way = connections_.end();
  std::tuple<int, Clock::time_point> best{4, kNever};
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    const Connection& c = it->second;
    if (c.closing || c.answering || c.turned_away || c.fd < 0) continue;
    const bool theirs_suspect = suspect(c.peer, now);
    const bool past_grace = now >= c.opened + limits_.grace;
    int rank = -1;
    if (suspect_peer) {
      if (!c.requested && past_grace) rank = theirs_suspect ? 0 : 1;
    } else if (!c.requested) {
      if (theirs_suspect || past_grace) rank = theirs_suspect ? 0 : 1;
    } else {
      rank = theirs_suspect ? 2 : 3;
    }
    if (rank < 0) continue;
    const std::tuple<int, Clock::time_point> key{rank, c.deadline};
    if (key < best) {
      best = key;
      way = it;
    }
  }
  return way;
}

Admission::Decision Admission::arrive(const std::string& peer, Clock::time_point now) {
  const Decision decision = decide(peer, now);
  // A connection refused sent no request either: reconnecting into a full house makes an
  // address suspect as surely as holding places silent does.
  // So is one only turned away where its address holds no place (a crowd's holds its share): a
  // flood that finds a full house is known at once, and a scraper's request pays it back. Should
  // it end silent, that counts too, as it would for any connection.
  next_charged_ = decision.turn_away && address(peer).open == 0;
  if (!decision.admit || next_charged_) add_silent(peer, now, 1);
  next_turned_away_ = decision.turn_away;
  return decision;
}

Admission::Decision Admission::decide(const std::string& peer, Clock::time_point now) {
  std::size_t all = 0;
  for (const auto& [id, c] : connections_) all += !c.closing && !c.turned_away;
  const bool suspect_peer = suspect(peer, now);
  Address& a = address(peer);
  const bool at_share = a.open >= limits_.connections_per_address;
  if (!at_share && all < limits_.connections) return {true, std::nullopt};
  // At its share, or suspect in a full house: it loses its own places first, which costs nobody
  // else anything. A clean address keeps those whose requests may still be on their way: its
  // newcomer is told to come back instead.
  if (at_share || (suspect_peer && a.open > 0)) {
    const auto own = own_place(peer, suspect_peer, now);
    if (own == connections_.end()) return suspect_peer ? Decision{} : turn_away();
    return {true, close(own)};
  }
  // Suspect itself, and holding nothing: it may still have a foothold, at the cost of the
  // suspect address that holds the most.
  if (suspect_peer) {
    if (const auto crowded = crowded_suspect(now); crowded != connections_.end())
      return {true, close(crowded)};
  }
  if (suspect_peer && now < a.next_take) return {};  // slowed
  const auto other = place_of_another(suspect_peer, now);
  if (other == connections_.end()) return suspect_peer ? Decision{} : turn_away();
  if (suspect_peer) {
    const double beyond = silent(peer, now) - limits_.suspect_after + 1;
    const auto wait = std::chrono::duration_cast<Clock::duration>(limits_.slow_step * beyond);
    a.next_take = now + std::min<Clock::duration>(limits_.slowest, wait);
  }
  return {true, close(other)};
}

void Admission::opened(Id id, int fd, const std::string& peer, Clock::time_point now,
                       Clock::time_point deadline) {
  Connection c{fd, peer, now, deadline};
  c.turned_away = std::exchange(next_turned_away_, false);
  c.charged = std::exchange(next_charged_, false);
  if (c.turned_away)
    c.deadline = std::min(deadline, now + limits_.grace);
  else
    ++address(peer).open;
  connections_[id] = c;
}

bool Admission::turned_away(Id id) const {
  const auto it = connections_.find(id);
  return it != connections_.end() && it->second.turned_away;
}

int Admission::closed(Id id, Clock::time_point now) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return -1;
  const Connection& c = it->second;
  const int fd = c.fd;
  if (!c.closing && !c.turned_away) {
    if (Address& a = address(c.peer); a.open > 0) --a.open;
  }
  if (!c.requested && !c.counted) add_silent(c.peer, now, 1);
  connections_.erase(it);
  return fd;
}

void Admission::answering(Id id, Clock::time_point now) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  Connection& c = it->second;
  c.deadline = kNever;
  c.answering = true;
  if (!c.requested) {
    c.requested = true;
    // Its charge paid back, and its request counted as any other's.
    add_silent(c.peer, now, c.charged ? -2 : -1);
    c.charged = false;
  }
}

void Admission::waiting(Id id, Clock::time_point deadline) {
  if (const auto it = connections_.find(id); it != connections_.end() && !it->second.closing) {
    it->second.answering = false;
    it->second.deadline = deadline;
  }
}

void Admission::begun(Id id, Clock::time_point deadline) {
  if (const auto it = connections_.find(id); it != connections_.end() && !it->second.closing)
    it->second.deadline = std::min(it->second.deadline, deadline);
}

std::vector<int> Admission::overdue(Clock::time_point now) {
  std::vector<int> due;
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    Connection& c = it->second;
    if (c.closing || c.fd < 0 || c.deadline > now) continue;
    // Counted now, before the client sees its end and comes back.
    if (!c.requested) {
      add_silent(c.peer, now, 1);
      c.counted = true;
    }
    due.push_back(close(it));
  }
  return due;
}

Admission::Clock::time_point Admission::next_deadline() const {
  Clock::time_point next = kNever;
  for (const auto& [id, c] : connections_) {
    if (!c.closing && c.fd >= 0) next = std::min(next, c.deadline);
  }
  return next;
}

std::vector<int> Admission::sockets() const {
  std::vector<int> all;
  for (const auto& [id, c] : connections_) {
    if (c.fd >= 0) all.push_back(c.fd);
  }
  return all;
}

}  // namespace halvix::exporter
