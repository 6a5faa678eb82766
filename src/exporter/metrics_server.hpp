// The HTTP side of the exporter, on libmicrohttpd: GET and HEAD of /metrics answer what the text
// source gives (the text, gzip-compressed when the request asks for it, or 503 with the reason), /
// a page that links it; anything else gets 404 or 405. One internal thread serves every connection,
// so a slow client delays nobody. A connection serves request after request (keep-alive), as
// scrapers reuse theirs; other methods are answered at once and the connection closed, so no
// request body is ever read. Every resource a client can hold is bounded: the number of
// connections, in all and from one address (a newcomer beyond them is answered 503 and asked to
// come back, unless it floods), the memory of each (its request line and headers must
// fit), the time a request may take to arrive, and the time a connection may stay idle, between
// requests or while answered. Who holds a place is decided in admission.hpp: a client that opens
// connections and sends nothing, or reconnects as fast as it is closed, cannot keep a scraper out.
// With a web configuration: TLS, and basic authentication for every path, its bcrypt checks on
// workers of their own (password_checks.hpp) while the connection waits, suspended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "exporter/admission.hpp"
#include "exporter/basic_auth.hpp"
#include "exporter/collector.hpp"
#include "exporter/compression.hpp"
#include "exporter/listen_address.hpp"
#include "exporter/password_checks.hpp"
#include "exporter/web_config.hpp"

struct MHD_Daemon;
struct MHD_Connection;
struct MHD_Response;

namespace halvix::exporter {

struct ServerLimits {
  AdmissionLimits admission;  // connections in all and from one address, and who makes way
  PasswordLimits passwords;
  // A connection is refused while it would need more: request line and headers together.
  std::size_t connection_memory = 16 * 1024;
  // A request must arrive in full within this time of the connection opening or of the previous
  // response; a client that trickles bytes cannot keep its connection beyond it.
  std::chrono::milliseconds request_deadline = std::chrono::seconds(5);
  // Silence allowed while a response is being sent, or a request arrives.
  unsigned idle_timeout_seconds = 10;
  // How long a kept-alive connection may wait for its next request: longer than the scrape
  // intervals in use (a minute at most, as a rule), or every scrape would need a new connection.
  std::chrono::seconds keep_alive = std::chrono::minutes(2);
};

class MetricsServer {
 public:
  // Binds and starts serving; throws std::system_error with the reason when it cannot.
  MetricsServer(const ListenAddress& address, TextSource& source, ServerLimits limits = {},
                const WebConfig& web = {});
  // Closes every connection and joins the server's threads.
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // The bound address, with the port the system chose for port 0.
  const ListenAddress& address() const { return bound_; }

 private:
  friend struct ServerCallbacks;  // libmicrohttpd's callbacks, which call the members below
  struct Request;                 // what one request has reached

  // Whether a new connection from `peer` may be served, after closing the connection that makes
  // way for it where it needs one.
  bool make_room(const std::string& peer);
  // Whether the connection is only to be told to come back.
  bool turned_away(MHD_Connection* connection);
  void opened(MHD_Connection* connection);
  void closed(MHD_Connection* connection);
  // The connection waits for its next request, for `wait` from now; its request has begun
  // (and must be in by the request deadline, or its first one's); it has arrived in full.
  void arm(MHD_Connection* connection, std::chrono::steady_clock::duration wait);
  void begun(MHD_Connection* connection);
  void disarm(MHD_Connection* connection);
  // Whether the request's credentials are settled in `request`; false when the connection is
  // suspended until a worker has checked them.
  bool authorized(MHD_Connection* connection, Request& request);
  // Queues "too many wrong passwords", with when to come back.
  bool too_many(MHD_Connection* connection, const Request& request);
  // Queues the answer to a request that has arrived in full; false when none could be made.
  bool answer(MHD_Connection* connection, const char* url, const char* method,
              const Request& request);
  void enforce_deadlines();
  void destroy_responses();

  TextSource& source_;
  ServerLimits limits_;
  ListenAddress bound_;
  MHD_Response* not_found_ = nullptr;
  MHD_Response* not_allowed_ = nullptr;
  MHD_Response* landing_ = nullptr;
  MHD_Response* unauthorized_ = nullptr;
  MHD_Response* bad_request_ = nullptr;
  MHD_Response* crowded_ = nullptr;
  WebConfig web_;  // the key stays in memory while the daemon may read it
  BasicAuth auth_;
  PasswordChecks checks_;
  GzipCache gzip_;
  MHD_Daemon* daemon_ = nullptr;

  // Every open connection; the server's thread adds, arms and removes them, the watchdog shuts
  // down the overdue ones.
  std::mutex watch_mutex_;
  Admission admission_;
  std::condition_variable deadline_changed_;  // a connection armed, or the stop
  bool stopping_ = false;
  std::thread watchdog_;
};

}  // namespace halvix::exporter
