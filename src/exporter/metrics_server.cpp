#include "exporter/metrics_server.hpp"

#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "exporter/exposition.hpp"

namespace halvix::exporter {

namespace {

constexpr int kListenBacklog = 128;

constexpr char kPlainText[] = "text/plain; charset=utf-8";

MHD_Response* fixed_response(std::string_view body, const char* content_type = kPlainText) {
  MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                    MHD_RESPMEM_PERSISTENT);
  if (r != nullptr) MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, content_type);
  return r;
}

void release_text(void* cls) { delete static_cast<std::shared_ptr<const std::string>*>(cls); }

// The address of a client without its port, as the key of its connections.
std::string peer_of(const sockaddr* address) {
  if (address == nullptr) return {};
  const auto bytes = [&](const auto& raw) {
    return std::string(1, static_cast<char>(address->sa_family)) +
           std::string(reinterpret_cast<const char*>(&raw), sizeof raw);
  };
  if (address->sa_family == AF_INET)
    return bytes(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
  if (address->sa_family == AF_INET6)
    return bytes(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
  return std::string(1, static_cast<char>(address->sa_family));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The request target's percent escapes decoded in place, except %00: a decoded NUL would end the
// path for whatever reads it as C text next, so that "/metrics%00x" passed for "/metrics". Left
// encoded, such a path names nothing that is served.
std::size_t unescape(void*, MHD_Connection*, char* text) {
  char* out = text;
  for (const char* in = text; *in != '\0';) {
    const int high = in[0] == '%' ? hex_value(in[1]) : -1;
    const int low = high >= 0 ? hex_value(in[2]) : -1;
    if (low >= 0 && (high | low) != 0) {
      *out++ = static_cast<char>(high * 16 + low);
      in += 3;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
  return static_cast<std::size_t>(out - text);
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

// The path of a request target. HTTP/1.1 servers must accept the absolute form too, which proxies
// send (GET http://host/metrics): its path names the resource, and an empty one is "/".
std::string_view target_path(std::string_view target) {
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (!starts_with_ignoring_case(target, scheme)) continue;
    const std::string_view rest = target.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    return slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  return target;
}

int bound_socket(const ListenAddress& address, ListenAddress& bound) {
  const int fd = ::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // [::]:PORT serves IPv6 only; 0.0.0.0 must be named for IPv4.
  if (address.family() == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (::bind(fd, address.get(), address.length) != 0 || ::listen(fd, kListenBacklog) != 0) {
    const int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category());
  }
  bound.length = sizeof bound.storage;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound.storage), &bound.length);
  return fd;
}

// A header's count and values, as libmicrohttpd lists a request's headers.
struct HeaderCount {
  const char* name;
  unsigned count = 0;
  const char* first = nullptr;
  bool differ = false;
};

MHD_Result count_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* seen = static_cast<HeaderCount*>(cls);
  if (strcasecmp(key, seen->name) != 0) return MHD_YES;
  if (++seen->count == 1)
    seen->first = value;
  else
    seen->differ |= std::strcmp(seen->first ? seen->first : "", value ? value : "") != 0;
  return MHD_YES;
}

HeaderCount header_count(MHD_Connection* connection, const char* name) {
  HeaderCount seen{name};
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &count_header, &seen);
  return seen;
}

// Whether the request must be refused before anything else is read of it: HTTP/1.1 asks for
// exactly one Host, and two Content-Lengths that differ leave its end unknown (a proxy before us
// may have read the rest as another request).
bool malformed(MHD_Connection* connection, const char* version) {
  if (std::strcmp(version, MHD_HTTP_VERSION_1_0) != 0 &&
      header_count(connection, MHD_HTTP_HEADER_HOST).count != 1)
    return true;
  return header_count(connection, MHD_HTTP_HEADER_CONTENT_LENGTH).differ;
}

constexpr std::string_view kLandingPage =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head><meta charset=\"utf-8\"><title>halvix</title></head>\n"
    "<body>\n"
    "<h1>halvix</h1>\n"
    "<p>This machine's figures for Prometheus are at <a href=\"metrics\">/metrics</a>.</p>\n"
    "</body>\n"
    "</html>\n";

bool reads_no_body(const char* method) {
  return std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 ||
         std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
}

}  // namespace

// What a connection's request has reached, as libmicrohttpd keeps it for us (*con_cls): nothing
// while its headers are not in; then this, while any body is discarded and its credentials are
// checked.
struct MetricsServer::Request {
  std::optional<PasswordChecks::Verdict> verdict;  // set once the credentials are settled
  std::chrono::seconds retry_after{};              // after "too many"
};

struct ServerCallbacks {
  // Decided here, as each connection is accepted: libmicrohttpd itself would stop accepting at its
  // limit and leave new connections in the listen queue behind a flood of silent ones.
  static MHD_Result admit(void* cls, const sockaddr* address, socklen_t) {
    return static_cast<MetricsServer*>(cls)->make_room(peer_of(address)) ? MHD_YES : MHD_NO;
  }

  // Called as a request line arrives: the start of each request on a kept-alive connection.
  static void* begun(void* cls, const char*, MHD_Connection* connection) {
    static_cast<MetricsServer*>(cls)->begun(connection);
    return nullptr;
  }

  static MHD_Result request(void* cls, MHD_Connection* connection, const char* url,
                            const char* method, const char* version, const char*,
                            std::size_t* upload_data_size, void** state) {
    auto* server = static_cast<MetricsServer*>(cls);
    auto* request = static_cast<MetricsServer::Request*>(*state);
    if (request == nullptr) {
      // Let in beyond the places only to be told so: whatever it asks, nothing more is read.
      if (server->turned_away(connection)) {
        server->disarm(connection);
        return MHD_queue_response(connection, MHD_HTTP_SERVICE_UNAVAILABLE, server->crowded_);
      }
      if (malformed(connection, version)) {
        server->disarm(connection);
        return MHD_queue_response(connection, MHD_HTTP_BAD_REQUEST, server->bad_request_);
      }
      request = new (std::nothrow) MetricsServer::Request;
      if (request == nullptr) return MHD_NO;  // out of memory: the connection is closed
      *state = request;
      // GET and HEAD are answered once the request is complete, which lets libmicrohttpd keep
      // the connection for the next one; any body they carry is dropped as it comes, within the
      // request deadline. Other methods are refused at once, which closes the connection unread.
      if (reads_no_body(method)) return MHD_YES;
    } else if (reads_no_body(method) && *upload_data_size != 0) {
      *upload_data_size = 0;
      return MHD_YES;
    }
    server->disarm(connection);
    if (!server->authorized(connection, *request)) return MHD_YES;  // suspended meanwhile
    return server->answer(connection, url, method, *request) ? MHD_YES : MHD_NO;
  }

  static void connection(void* cls, MHD_Connection* connection, void**,
                         MHD_ConnectionNotificationCode event) {
    auto* server = static_cast<MetricsServer*>(cls);
    if (event == MHD_CONNECTION_NOTIFY_STARTED)
      server->opened(connection);
    else
      server->closed(connection);
  }

  static void completed(void* cls, MHD_Connection* connection, void** state,
                        MHD_RequestTerminationCode) {
    delete static_cast<MetricsServer::Request*>(*state);
    *state = nullptr;
    auto* server = static_cast<MetricsServer*>(cls);
    server->arm(connection, server->limits_.keep_alive);
    // libmicrohttpd's own idle limit, beyond our deadline, so that the deadline decides.
    MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT,
                              static_cast<unsigned>(server->limits_.keep_alive.count()) + 1);
  }
};

bool MetricsServer::authorized(MHD_Connection* connection, Request& request) {
  if (request.verdict) return true;
  if (!auth_.required()) {
    request.verdict = PasswordChecks::Verdict::accepted;
    return true;
  }
  char* password = nullptr;
  char* user = MHD_basic_auth_get_username_password(connection, &password);
  const auto now = std::chrono::steady_clock::now();
  PasswordChecks::Screened screened{PasswordChecks::Verdict::refused, now};
  std::string peer;
  if (user != nullptr && password != nullptr) {
    const MHD_ConnectionInfo* client =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    peer = peer_of(client ? client->client_addr : nullptr);
    screened = checks_.screen(peer, user, password, now);
  }
  const bool settled = screened.verdict.has_value();
  if (!settled) {
    // Suspended before the check is queued, so that its worker's resumption cannot come first.
    MHD_suspend_connection(connection);
    checks_.start(peer, user, password, screened.not_before,
                  [connection, &request](PasswordChecks::Verdict verdict) {
                    request.verdict = verdict;
                    MHD_resume_connection(connection);
                  });
  } else {
    request.verdict = screened.verdict;
    request.retry_after = std::chrono::ceil<std::chrono::seconds>(screened.not_before - now);
  }
  if (password != nullptr) {
    explicit_bzero(password, std::strlen(password));
    MHD_free(password);
  }
  if (user != nullptr) MHD_free(user);
  return settled;  // not the verdict itself: a worker may be setting it now
}

bool MetricsServer::too_many(MHD_Connection* connection, const Request& request) {
  // Its own response: the time to come back is the address's.
  MHD_Response* r =
      fixed_response("Too many wrong passwords from this address; try again later.\n");
  if (r == nullptr) return false;
  const std::string seconds = std::to_string(std::max<long long>(1, request.retry_after.count()));
  MHD_add_response_header(r, MHD_HTTP_HEADER_RETRY_AFTER, seconds.c_str());
  const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_TOO_MANY_REQUESTS, r);
  MHD_destroy_response(r);
  return queued == MHD_YES;
}

bool MetricsServer::answer(MHD_Connection* connection, const char* url, const char* method,
                           const Request& request) {
  if (request.verdict == PasswordChecks::Verdict::too_many) return too_many(connection, request);
  if (request.verdict != PasswordChecks::Verdict::accepted)
    return MHD_queue_response(connection, MHD_HTTP_UNAUTHORIZED, unauthorized_) == MHD_YES;
  const std::string_view path = target_path(url);
  if (path != "/metrics" && path != "/")
    return MHD_queue_response(connection, MHD_HTTP_NOT_FOUND, not_found_) == MHD_YES;
  if (!reads_no_body(method))
    return MHD_queue_response(connection, MHD_HTTP_METHOD_NOT_ALLOWED, not_allowed_) == MHD_YES;
  if (path == "/") return MHD_queue_response(connection, MHD_HTTP_OK, landing_) == MHD_YES;
  Answer got = source_.current();
  std::shared_ptr<const std::string> text = std::move(got.body);
  const bool metrics = got.status == MHD_HTTP_OK;
  const bool compressed =
      metrics && accepts_gzip(MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                          MHD_HTTP_HEADER_ACCEPT_ENCODING));
  if (compressed) {
    try {
      text = gzip_.of(text);
    } catch (const std::bad_alloc&) {
      return false;  // out of memory: the connection is closed
    }
  }
  // The response holds the text for as long as the sending takes; a newer collection meanwhile
  // replaces only the shared pointer.
  auto* held = new std::shared_ptr<const std::string>(std::move(text));
  MHD_Response* ok = MHD_create_response_from_buffer_with_free_callback_cls(
      (*held)->size(), const_cast<char*>((*held)->data()), release_text, held);
  if (ok == nullptr) {
    delete held;
    return false;  // out of memory: the connection is closed
  }
  MHD_add_response_header(ok, MHD_HTTP_HEADER_CONTENT_TYPE, metrics ? kContentType : kPlainText);
  MHD_add_response_header(ok, MHD_HTTP_HEADER_VARY, MHD_HTTP_HEADER_ACCEPT_ENCODING);
  if (compressed) MHD_add_response_header(ok, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
  const MHD_Result queued = MHD_queue_response(connection, got.status, ok);
  MHD_destroy_response(ok);
  return queued == MHD_YES;
}

MetricsServer::MetricsServer(const ListenAddress& address, TextSource& source, ServerLimits limits,
                             const WebConfig& web)
    : source_(source),
      limits_(limits),
      web_(web),
      auth_(web.users),
      checks_(auth_, limits.passwords),
      admission_(limits.admission) {
  const int listen_fd = bound_socket(address, bound_);
  not_found_ = fixed_response("Not found: the metrics are at /metrics.\n");
  not_allowed_ = fixed_response("Only GET and HEAD are served.\n");
  MHD_add_response_header(not_allowed_, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  unauthorized_ = fixed_response("A user and password are needed.\n");
  // Set once here: libmicrohttpd's own helper would add it to the shared response each time.
  MHD_add_response_header(unauthorized_, MHD_HTTP_HEADER_WWW_AUTHENTICATE,
                          "Basic realm=\"halvix\", charset=\"UTF-8\"");
  bad_request_ = fixed_response("Bad request.\n");
  // Where a request's end is in doubt, nothing after it on the connection is read.
  MHD_add_response_header(bad_request_, MHD_HTTP_HEADER_CONNECTION, "close");
  // Places free as soon as the answers being sent are done.
  crowded_ = fixed_response("Too many connections at once; try again in a second.\n");
  MHD_add_response_header(crowded_, MHD_HTTP_HEADER_RETRY_AFTER, "1");
  MHD_add_response_header(crowded_, MHD_HTTP_HEADER_CONNECTION, "close");
  landing_ = fixed_response(kLandingPage, "text/html; charset=utf-8");
  // The page runs nothing and loads nothing; a browser is told so.
  MHD_add_response_header(landing_, "Content-Security-Policy", "default-src 'none'");

  // poll rather than epoll: the watchdog's duplicate of each socket would keep a closed
  // descriptor registered in an epoll set.
  // Suspended while their passwords are checked on the workers.
  unsigned flags = MHD_USE_POLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME |
                   (address.family() == AF_INET6 ? MHD_USE_IPv6 : 0);
  MHD_OptionItem tls[] = {
      {MHD_OPTION_END, 0, nullptr}, {MHD_OPTION_END, 0, nullptr}, {MHD_OPTION_END, 0, nullptr}};
  if (web_.tls()) {
    flags |= MHD_USE_TLS;
    tls[0] = {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(web_.cert_pem.c_str())};
    tls[1] = {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(web_.key_pem.c_str())};
  }
  // libmicrohttpd's own limit stays above ours (the places, those turned away, and as many
  // closing), so that it keeps accepting and admit() decides.
  daemon_ = MHD_start_daemon(
      flags, 0, &ServerCallbacks::admit, this, &ServerCallbacks::request, this,
      MHD_OPTION_LISTEN_SOCKET, listen_fd, MHD_OPTION_CONNECTION_LIMIT,
      2 * limits_.admission.connections + limits_.admission.turned_away,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.connection_memory, MHD_OPTION_CONNECTION_TIMEOUT,
      limits_.idle_timeout_seconds, MHD_OPTION_NOTIFY_CONNECTION, &ServerCallbacks::connection,
      this, MHD_OPTION_NOTIFY_COMPLETED, &ServerCallbacks::completed, this,
      MHD_OPTION_URI_LOG_CALLBACK, &ServerCallbacks::begun, this, MHD_OPTION_UNESCAPE_CALLBACK,
      &unescape, nullptr, MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1, MHD_OPTION_ARRAY, tls,
      MHD_OPTION_END);
  if (daemon_ == nullptr) {
    ::close(listen_fd);
    destroy_responses();
    throw std::system_error(EIO, std::generic_category(),
                            web_.tls() ? "the HTTP server did not start: the TLS certificate or "
                                         "key was refused"
                                       : "the HTTP server did not start");
  }
  watchdog_ = std::thread([this] { enforce_deadlines(); });
}

void MetricsServer::destroy_responses() {
  for (MHD_Response* r :
       {not_found_, not_allowed_, landing_, unauthorized_, bad_request_, crowded_})
    MHD_destroy_response(r);
}

MetricsServer::~MetricsServer() {
  // Every suspended connection is resumed (its check done as refused) before the daemon stops,
  // which it must not do while any is suspended.
  checks_.stop();
  {
    std::lock_guard lock(watch_mutex_);
    stopping_ = true;
  }
  deadline_changed_.notify_all();
  watchdog_.join();
  MHD_stop_daemon(daemon_);  // closes the listening socket and every connection
  destroy_responses();
  for (const int fd : admission_.sockets()) ::close(fd);
}

bool MetricsServer::make_room(const std::string& peer) {
  std::lock_guard lock(watch_mutex_);
  const Admission::Decision decision = admission_.arrive(peer, std::chrono::steady_clock::now());
  // The server's thread sees the end of the stream and closes the connection itself.
  if (decision.make_way) ::shutdown(*decision.make_way, SHUT_RDWR);
  return decision.admit;
}

bool MetricsServer::turned_away(MHD_Connection* connection) {
  std::lock_guard lock(watch_mutex_);
  return admission_.turned_away(connection);
}

void MetricsServer::opened(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  const int fd = info ? ::fcntl(info->connect_fd, F_DUPFD_CLOEXEC, 0) : -1;
  const MHD_ConnectionInfo* client =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(watch_mutex_);
    admission_.opened(connection, fd, peer_of(client ? client->client_addr : nullptr), now,
                      now + limits_.request_deadline);
  }
  deadline_changed_.notify_one();
}

void MetricsServer::closed(MHD_Connection* connection) {
  std::lock_guard lock(watch_mutex_);
  if (const int fd = admission_.closed(connection, std::chrono::steady_clock::now()); fd >= 0)
    ::close(fd);
}

void MetricsServer::arm(MHD_Connection* connection, std::chrono::steady_clock::duration wait) {
  {
    std::lock_guard lock(watch_mutex_);
    admission_.waiting(connection, std::chrono::steady_clock::now() + wait);
  }
  deadline_changed_.notify_one();
}

void MetricsServer::begun(MHD_Connection* connection) {
  {
    std::lock_guard lock(watch_mutex_);
    admission_.begun(connection, std::chrono::steady_clock::now() + limits_.request_deadline);
  }
  MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT,
                            limits_.idle_timeout_seconds);
  deadline_changed_.notify_one();
}

void MetricsServer::disarm(MHD_Connection* connection) {
  std::lock_guard lock(watch_mutex_);
  admission_.answering(connection, std::chrono::steady_clock::now());
}

void MetricsServer::enforce_deadlines() {
  // Wakes only for the earliest deadline or a change of the table: an idle exporter costs no
  // wake-ups.
  std::unique_lock lock(watch_mutex_);
  while (!stopping_) {
    for (const int fd : admission_.overdue(std::chrono::steady_clock::now()))
      ::shutdown(fd, SHUT_RDWR);
    const auto next = admission_.next_deadline();
    if (next == std::chrono::steady_clock::time_point::max())
      deadline_changed_.wait(lock);
    else
      deadline_changed_.wait_until(lock, next);
  }
}

}  // namespace halvix::exporter
