// Who may hold one of the endpoint's connections. Every open connection and the record of each
// client address live here; the server does the socket calls. A new connection that finds no room
// takes the place of one that waits, but never of one whose request has arrived in full (it has
// sent what it came for), nor of a new one within its grace: a scraper across a network needs a
// few round trips for its handshake and request. An address whose connections end without a
// request ("silent") more often than it sends requests is suspect: its connections make way first,
// even within their grace, and it may take another address's place only once in a while (or, when
// it holds none, one of the suspect address that holds the most). So a client that reconnects as
// fast as it is closed churns through its own places, never a scraper's. A clean address's
// newcomer that finds no place it may take is still let in, beyond the places, to be told to come
// back: a crowd of scrapers is answered, each one, rather than cut off.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "exporter/decaying_count.hpp"

namespace halvix::exporter {

struct AdmissionLimits {
  unsigned connections = 64;
  // From one address (the port aside): a flood from one machine leaves room for every other.
  unsigned connections_per_address = 8;
  // How long a new connection keeps its place while it sends nothing.
  std::chrono::milliseconds grace = std::chrono::seconds(1);
  // Silent connections beyond requests (a decaying count) that make an address suspect: one
  // address's share, so that a client that gives up on a few connections never is.
  double suspect_after = 8;
  // The decaying count halves in this time: an address that stops flooding is forgiven.
  std::chrono::seconds half_life = std::chrono::seconds(10);
  // A suspect address waits this long for each silent connection beyond the threshold between
  // taking the places of others, up to the most.
  std::chrono::milliseconds slow_step = std::chrono::milliseconds(25);
  std::chrono::milliseconds slowest = std::chrono::seconds(1);
  // Connections at most, beyond the places, that are only told to come back; each must send its
  // request within the grace.
  unsigned turned_away = 64;
  // Addresses remembered at most; those with nothing open and nothing against them go first.
  std::size_t addresses = 4096;
};

class Admission {
 public:
  using Clock = std::chrono::steady_clock;
  using Id = const void*;  // the server's name of a connection

  explicit Admission(AdmissionLimits limits = {}) : limits_(limits) {}

  struct Decision {
    bool admit = false;
    std::optional<int> make_way;  // the socket to shut down first, when one must make room
    bool turn_away = false;       // admitted only to be told to come back
  };
  // Whether a new connection from `peer` may be served; the connection it replaces is marked as
  // closing here.
  Decision arrive(const std::string& peer, Clock::time_point now);

  // A connection served from now on, on the socket `fd` (our own duplicate, so that it cannot be
  // reused under us; -1 when there is none, and then it is never shut down here); its request
  // must arrive by `deadline`. It is the one the last arrive() admitted, and turned away if that
  // said so (then its deadline is the grace's end, if sooner).
  void opened(Id id, int fd, const std::string& peer, Clock::time_point now,
              Clock::time_point deadline);
  // Whether its request is to be answered only with "come back later".
  bool turned_away(Id id) const;
  // Gone: one that never had a request arrive in full counts against its address.
  // Its socket, for the server to close.
  int closed(Id id, Clock::time_point now);
  // Its request has arrived in full: it keeps its place until answered.
  void answering(Id id, Clock::time_point now);
  // It waits for a request (the next one, kept alive, or one that has begun) until `deadline`.
  void waiting(Id id, Clock::time_point deadline);
  // Its next request has begun: it must be in by `deadline`, or by the earlier one it had.
  void begun(Id id, Clock::time_point deadline);

  // The sockets of the connections past their deadlines, marked as closing; and the next
  // deadline to wake for.
  std::vector<int> overdue(Clock::time_point now);
  Clock::time_point next_deadline() const;

  // The sockets of every connection not yet closed, for the server's end.
  std::vector<int> sockets() const;
  bool suspect(const std::string& peer, Clock::time_point now) const;

 private:
  struct Connection {
    int fd = -1;
    std::string peer;
    Clock::time_point opened;
    Clock::time_point deadline;
    bool requested = false;  // a request of its own has arrived in full
    bool answering = false;
    bool closing = false;
    bool turned_away = false;  // holds no place
    bool charged = false;      // counted as a refusal on arrival, until its request comes
    bool counted = false;      // its silent end counted already, at its deadline
  };
  struct Address {
    DecayingCount silent;         // silent connections beyond requests
    Clock::time_point next_take;  // a suspect address takes no other's place before
    unsigned open = 0;
  };

  using Connections = std::unordered_map<Id, Connection>;

  Decision decide(const std::string& peer, Clock::time_point now);
  Address& address(const std::string& peer);
  double silent(const std::string& peer, Clock::time_point now) const;
  void add_silent(const std::string& peer, Clock::time_point now, double change);
  Decision turn_away() const;
  Connections::iterator own_place(const std::string& peer, bool any_age, Clock::time_point now);
  Connections::iterator place_of_another(bool suspect_peer, Clock::time_point now);
  Connections::iterator crowded_suspect(Clock::time_point now);
  int close(Connections::iterator it);

  AdmissionLimits limits_;
  Connections connections_;
  std::unordered_map<std::string, Address> addresses_;
  // The last arrive()'s, for opened().
  bool next_turned_away_ = false;
  bool next_charged_ = false;
};

}  // namespace halvix::exporter
