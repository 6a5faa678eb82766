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

MHD_Response* fixed_response(std::string_view body) {
  MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                    MHD_RESPMEM_PERSISTENT);
  MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
  return r;
}

void release_text(void* cls) { delete static_cast<std::shared_ptr<const std::string>*>(cls); }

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
  // At the limit a new connection is closed at once. libmicrohttpd itself would stop accepting
  // and leave it in the listen queue, where a flood of silent connections would hold back the
  // next scrape for as long as the flood takes to time out; closed, it is over within one
  // request deadline.
  static MHD_Result admit(void* cls, const sockaddr*, socklen_t) {
    auto* server = static_cast<MetricsServer*>(cls);
    std::lock_guard lock(server->watch_mutex_);
    return server->connections_.size() < server->limits_.connections ? MHD_YES : MHD_NO;
  }

  static MHD_Result request(void* cls, MHD_Connection* connection, const char* url,
                            const char* method, const char*, const char*, std::size_t*, void**) {
    auto* server = static_cast<MetricsServer*>(cls);
    server->disarm(connection);
    if (std::strcmp(url, "/metrics") != 0)
      return MHD_queue_response(connection, MHD_HTTP_NOT_FOUND, server->not_found_);
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
        std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
      return MHD_queue_response(connection, MHD_HTTP_METHOD_NOT_ALLOWED, server->not_allowed_);
    std::shared_ptr<const std::string> latest = server->latest_.get();
    if (!latest)
      return MHD_queue_response(connection, MHD_HTTP_SERVICE_UNAVAILABLE, server->no_sample_);
    // The response holds the text for as long as the sending takes; a newer sample meanwhile
    // replaces only the shared pointer.
    auto* held = new std::shared_ptr<const std::string>(std::move(latest));
    MHD_Response* ok = MHD_create_response_from_buffer_with_free_callback_cls(
        (*held)->size(), const_cast<char*>((*held)->data()), release_text, held);
    if (ok == nullptr) {
      delete held;
      return MHD_NO;  // out of memory: the connection is closed
    }
    MHD_add_response_header(ok, MHD_HTTP_HEADER_CONTENT_TYPE, kContentType);
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, ok);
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

MetricsServer::MetricsServer(const ListenAddress& address, const LatestText& latest,
                             ServerLimits limits)
    : latest_(latest), limits_(limits) {
  const int listen_fd = bound_socket(address, bound_);
  not_found_ = fixed_response("Not found: the metrics are at /metrics.\n");
  not_allowed_ = fixed_response("Only GET and HEAD are served.\n");
  MHD_add_response_header(not_allowed_, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  no_sample_ = fixed_response("No sample yet: the first follows one interval after the start.\n");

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
      MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    ::close(listen_fd);
    MHD_destroy_response(not_found_);
    MHD_destroy_response(not_allowed_);
    MHD_destroy_response(no_sample_);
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
  MHD_destroy_response(no_sample_);
  for (auto& [connection, watch] : connections_) ::close(watch.fd);
}

void MetricsServer::opened(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  const int fd = info ? ::fcntl(info->connect_fd, F_DUPFD_CLOEXEC, 0) : -1;
  {
    std::lock_guard lock(watch_mutex_);
    connections_[connection] =
        Watch{fd, std::chrono::steady_clock::now() + limits_.request_deadline};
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
      if (watch.deadline <= now && watch.fd >= 0) {
        // The server's thread sees the end of the stream and closes the connection itself.
        ::shutdown(watch.fd, SHUT_RDWR);
        watch.deadline = std::chrono::steady_clock::time_point::max();
      }
      next = std::min(next, watch.deadline);
    }
    if (next == std::chrono::steady_clock::time_point::max())
      deadline_changed_.wait(lock);
    else
      deadline_changed_.wait_until(lock, next);
  }
}

}  // namespace halvix::exporter
