// The HTTP side of the exporter, on libmicrohttpd: GET and HEAD of /metrics answer what the text
// source gives (the text, or 503 with the reason); anything else gets 404 or 405. One internal
// thread serves every connection, so a slow client delays nobody. Each answer is queued at once, on
// which libmicrohttpd closes the connection after it: one request per connection, so no idle
// connection holds a place. Every resource a client can hold is bounded: the number of connections,
// in all and from one address, the memory of each (its request line and headers must fit), the time
// a request may take to arrive, and the time a connection may stay idle. A client that opens
// connections and sends nothing cannot keep others out: where a new connection finds no room, the
// oldest one still waiting for its request makes way for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "exporter/collector.hpp"
#include "exporter/listen_address.hpp"

struct MHD_Daemon;
struct MHD_Connection;
struct MHD_Response;

namespace halvix::exporter {

struct ServerLimits {
  unsigned connections = 64;
  // From one address (the port aside): a flood from one machine leaves room for every other.
  unsigned connections_per_address = 8;
  // A connection is refused while it would need more: request line and headers together.
  std::size_t connection_memory = 16 * 1024;
  // A request must arrive in full within this time of the connection opening or of the previous
  // response; a client that trickles bytes cannot keep its connection beyond it.
  std::chrono::milliseconds request_deadline = std::chrono::seconds(5);
  unsigned idle_timeout_seconds = 10;
};

class MetricsServer {
 public:
  // Binds and starts serving; throws std::system_error with the reason when it cannot.
  MetricsServer(const ListenAddress& address, TextSource& source, ServerLimits limits = {});
  // Closes every connection and joins the server's threads.
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // The bound address, with the port the system chose for port 0.
  const ListenAddress& address() const { return bound_; }

 private:
  struct Watch {
    int fd = -1;  // our own duplicate of the connection's socket, so it cannot be reused under us
    // By when its request must have arrived, max while one is being answered: the earliest is
    // the connection that has waited longest.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::string peer;      // the client's address, without the port
    bool closing = false;  // shut down by us; libmicrohttpd closes it on its next turn
  };

  friend struct ServerCallbacks;  // libmicrohttpd's callbacks, which call the members below

  // Whether a new connection from `peer` may be served, after closing the connection that makes
  // way for it where it needs one.
  bool make_room(const std::string& peer);
  static void close_soon(Watch& watch);
  void opened(MHD_Connection* connection);
  void closed(MHD_Connection* connection);
  // The connection's next request must arrive by the deadline (from now), or it has arrived.
  void arm(MHD_Connection* connection);
  void disarm(MHD_Connection* connection);
  void enforce_deadlines();

  TextSource& source_;
  ServerLimits limits_;
  ListenAddress bound_;
  MHD_Response* not_found_ = nullptr;
  MHD_Response* not_allowed_ = nullptr;
  MHD_Daemon* daemon_ = nullptr;

  // Every open connection; the server's thread adds, arms and removes them, the watchdog shuts
  // down the overdue ones.
  std::mutex watch_mutex_;
  std::unordered_map<MHD_Connection*, Watch> connections_;
  std::condition_variable deadline_changed_;  // a connection armed, or the stop
  bool stopping_ = false;
  std::thread watchdog_;
};

}  // namespace halvix::exporter
