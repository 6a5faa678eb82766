#include "exporter/metrics_server.hpp"

#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "exporter/exposition.hpp"

namespace halvix::exporter {

namespace {

constexpr int kListenBacklog = 128;

constexpr char kPlainText[] = "text/plain; charset=utf-8";

MHD_Response* fixed_response(std::string_view body) {
  MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                    MHD_RESPMEM_PERSISTENT);
  MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, kPlainText);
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

}  // namespace

struct ServerCallbacks {
  // Decided here, as each connection is accepted: libmicrohttpd itself would stop accepting at its
  // limit and leave new connections in the listen queue behind a flood of silent ones.
  static MHD_Result admit(void* cls, const sockaddr* address, socklen_t) {
    return static_cast<MetricsServer*>(cls)->make_room(peer_of(address)) ? MHD_YES : MHD_NO;
  }

  static MHD_Result request(void* cls, MHD_Connection* connection, const char* url,
                            const char* method, const char*, const char*, std::size_t*, void**) {
    auto* server = static_cast<MetricsServer*>(cls);
    server->disarm(connection);
    if (target_path(url) != "/metrics")
      return MHD_queue_response(connection, MHD_HTTP_NOT_FOUND, server->not_found_);
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
        std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
      return MHD_queue_response(connection, MHD_HTTP_METHOD_NOT_ALLOWED, server->not_allowed_);
    Answer answer = server->source_.current();
    // The response holds the text for as long as the sending takes; a newer collection
    // meanwhile replaces only the shared pointer.
    auto* held = new std::shared_ptr<const std::string>(std::move(answer.body));
    MHD_Response* ok = MHD_create_response_from_buffer_with_free_callback_cls(
        (*held)->size(), const_cast<char*>((*held)->data()), release_text, held);
    if (ok == nullptr) {
      delete held;
      return MHD_NO;  // out of memory: the connection is closed
    }
    MHD_add_response_header(ok, MHD_HTTP_HEADER_CONTENT_TYPE,
                            answer.status == MHD_HTTP_OK ? kContentType : kPlainText);
    const MHD_Result queued = MHD_queue_response(connection, answer.status, ok);
    MHD_destroy_response(ok);
    return queued;
  }

  static void connection(void* cls, MHD_Connection* connection, void**,
                         MHD_ConnectionNotificationCode event) {
    auto* server = static_cast<MetricsServer*>(cls);
    if (event == MHD_CONNECTION_NOTIFY_STARTED)
      server->opened(connection);
    else
      server->closed(connection);
  }

  static void completed(void* cls, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
    static_cast<MetricsServer*>(cls)->arm(connection);
  }
};

MetricsServer::MetricsServer(const ListenAddress& address, TextSource& source, ServerLimits limits)
    : source_(source), limits_(limits) {
  const int listen_fd = bound_socket(address, bound_);
  not_found_ = fixed_response("Not found: the metrics are at /metrics.\n");
  not_allowed_ = fixed_response("Only GET and HEAD are served.\n");
  MHD_add_response_header(not_allowed_, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");

  // poll rather than epoll: the watchdog's duplicate of each socket would keep a closed
  // descriptor registered in an epoll set.
  const unsigned flags =
      MHD_USE_POLL_INTERNAL_THREAD | (address.family() == AF_INET6 ? MHD_USE_IPv6 : 0);
  // libmicrohttpd's own limit stays above ours, so that it keeps accepting and admit() decides.
  daemon_ = MHD_start_daemon(
      flags, 0, &ServerCallbacks::admit, this, &ServerCallbacks::request, this,
      MHD_OPTION_LISTEN_SOCKET, listen_fd, MHD_OPTION_CONNECTION_LIMIT, 2 * limits_.connections,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.connection_memory, MHD_OPTION_CONNECTION_TIMEOUT,
      limits_.idle_timeout_seconds, MHD_OPTION_NOTIFY_CONNECTION, &ServerCallbacks::connection,
      this, MHD_OPTION_NOTIFY_COMPLETED, &ServerCallbacks::completed, this,
      MHD_OPTION_UNESCAPE_CALLBACK, &unescape, nullptr, MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1,
      MHD_OPTION_END);
  if (daemon_ == nullptr) {
    ::close(listen_fd);
    MHD_destroy_response(not_found_);
    MHD_destroy_response(not_allowed_);
    throw std::system_error(EIO, std::generic_category(), "the HTTP server did not start");
  }
  watchdog_ = std::thread([this] { enforce_deadlines(); });
}

MetricsServer::~MetricsServer() {
  {
    std::lock_guard lock(watch_mutex_);
    stopping_ = true;
  }
  deadline_changed_.notify_all();
  watchdog_.join();
  MHD_stop_daemon(daemon_);  // closes the listening socket and every connection
  MHD_destroy_response(not_found_);
  MHD_destroy_response(not_allowed_);
  for (auto& [connection, watch] : connections_) ::close(watch.fd);
}

bool MetricsServer::make_room(const std::string& peer) {
  std::lock_guard lock(watch_mutex_);
  std::size_t all = 0, theirs = 0;
  Watch* oldest = nullptr;        // of those that await a request
  Watch* their_oldest = nullptr;  // of those from the same address
  const auto older = [](Watch* w, Watch* than) {
    return than == nullptr || w->deadline < than->deadline;
  };
  for (auto& [connection, watch] : connections_) {
    if (watch.closing) continue;
    ++all;
    const bool same = watch.peer == peer;
    theirs += same;
    // One that is being answered keeps its place: it has sent what it came for.
    if (watch.deadline == std::chrono::steady_clock::time_point::max() || watch.fd < 0) continue;
    if (older(&watch, oldest)) oldest = &watch;
    if (same && older(&watch, their_oldest)) their_oldest = &watch;
  }
  Watch* way = nullptr;
  if (theirs >= limits_.connections_per_address) {
    way = their_oldest;
  } else if (all >= limits_.connections) {
    way = oldest;
  } else {
    return true;
  }
  if (way == nullptr) return false;  // closed at once: each place it could take is being answered
  close_soon(*way);
  return true;
}

void MetricsServer::close_soon(Watch& watch) {
  // The server's thread sees the end of the stream and closes the connection itself.
  ::shutdown(watch.fd, SHUT_RDWR);
  watch.closing = true;
  watch.deadline = std::chrono::steady_clock::time_point::max();
}

void MetricsServer::opened(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  const int fd = info ? ::fcntl(info->connect_fd, F_DUPFD_CLOEXEC, 0) : -1;
  const MHD_ConnectionInfo* client =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  {
    std::lock_guard lock(watch_mutex_);
    connections_[connection] =
        Watch{fd, std::chrono::steady_clock::now() + limits_.request_deadline,
              peer_of(client ? client->client_addr : nullptr)};
  }
  deadline_changed_.notify_one();
}

void MetricsServer::closed(MHD_Connection* connection) {
  std::lock_guard lock(watch_mutex_);
  if (const auto it = connections_.find(connection); it != connections_.end()) {
    if (it->second.fd >= 0) ::close(it->second.fd);
    connections_.erase(it);
  }
}

void MetricsServer::arm(MHD_Connection* connection) {
  {
    std::lock_guard lock(watch_mutex_);
    if (const auto it = connections_.find(connection); it != connections_.end())
      it->second.deadline = std::chrono::steady_clock::now() + limits_.request_deadline;
  }
  deadline_changed_.notify_one();
}

void MetricsServer::disarm(MHD_Connection* connection) {
  std::lock_guard lock(watch_mutex_);
  if (const auto it = connections_.find(connection); it != connections_.end())
    it->second.deadline = std::chrono::steady_clock::time_point::max();
}

void MetricsServer::enforce_deadlines() {
  // Wakes only for the earliest deadline or a change of the table: an idle exporter costs no
  // wake-ups.
  std::unique_lock lock(watch_mutex_);
  while (!stopping_) {
    const auto now = std::chrono::steady_clock::now();
    auto next = std::chrono::steady_clock::time_point::max();
    for (auto& [connection, watch] : connections_) {
      if (watch.deadline <= now && watch.fd >= 0) close_soon(watch);
      next = std::min(next, watch.deadline);
    }
    if (next == std::chrono::steady_clock::time_point::max())
      deadline_changed_.wait(lock);
    else
      deadline_changed_.wait_until(lock, next);
  }
}

}  // namespace halvix::exporter
