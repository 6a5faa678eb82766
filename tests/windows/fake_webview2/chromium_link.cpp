/*
 * Commands go out as JSON lines with rising ids, and what comes back is sorted by shape: a message
 * with a "method" is an event and is queued, anything else is matched to a command by its id.
 * Everything that arrives passes through `read`, whether a blocking `call` or a polling `drain`
 * asked for it, so events and the answers of `request` are kept even while another answer is
 * awaited. The socket, the buffer, the queue and the session id are shared by all functions
 * without a lock, and `start` must succeed before the others are used.
 */
#include "chromium_link.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <deque>
#include <map>

namespace chromium {

namespace {

SOCKET line = INVALID_SOCKET;
std::string pending;  // bytes read past the last whole line
std::deque<Event> queued;
// Empty until `start` has attached to a page; while it is empty, `write` adds no sessionId and the
// command goes to the browser itself.
std::string session;
// Not reset by `start`, so an id is not reused on a later connection.
int next_id = 0;
std::map<int, nlohmann::json> answers;  // of `request`: null until the answer came
bool ended = false;                     // the relay closed the line: Chromium is gone

// Returns silently when the line breaks; the loss shows at the next `read`, which sets `ended`.
void write(nlohmann::json message) {
  if (!session.empty()) message["sessionId"] = session;
  const std::string text = message.dump() + "\n";
  // `send` may take only part of the text, so the rest is offered again from `sent`.
  for (std::size_t sent = 0; sent < text.size();) {
    const int n = ::send(line, text.data() + sent, static_cast<int>(text.size() - sent), 0);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// One message from the relay; waits for it only when `wait`. Null when none came.
nlohmann::json read(bool wait) {
  for (;;) {
    // One recv may hold several lines or part of one: from `{"id":1}\n{"id"` the newline is at 8,
    // nine bytes are erased, and `{"id"` waits for its remainder.
    const std::size_t end = pending.find('\n');
    if (end != std::string::npos) {
      nlohmann::json message = nlohmann::json::parse(pending.substr(0, end), nullptr, false);
      pending.erase(0, end + 1);
      return message;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(line, &readable);
    timeval none{0, 0};
    // Winsock ignores the first argument. A null timeout blocks, a zero one only polls.
    const int ready = select(0, &readable, nullptr, nullptr, wait ? nullptr : &none);
    if (ready == 0) return nullptr;
    char buffer[65536];
    const int n = ready < 0 ? -1 : recv(line, buffer, sizeof buffer, 0);
    if (n <= 0) {
      ended = true;
      return nullptr;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

// Gives callers an object to look "error" up in; an answer without a result becomes an empty
// object.
nlohmann::json result_of(const nlohmann::json& message) {
  if (message.contains("error")) return {{"error", message["error"]}};
  return message.value("result", nlohmann::json::object());
}

// Keeps an event for `events`, an answer for `take`; false for any other answer.
bool keep(const nlohmann::json& message) {
  if (message.contains("method")) {
    queued.push_back({message["method"], message.value("params", nlohmann::json::object())});
    return true;
  }
  const auto asked = answers.find(message.value("id", -1));
  if (asked == answers.end()) return false;
  asked->second = result_of(message);
  return true;
}

// Reads until the answer to `id`, keeping the events that come before it.
nlohmann::json answer(int id) {
  for (;;) {
    nlohmann::json message = read(true);
    if (message.is_null()) return {{"error", "the relay closed"}};
    if (!keep(message) && message.value("id", -1) == id) return result_of(message);
  }
}

// The session is emptied only while the command is written, since Target commands are for the
// browser, not the page; it is back before the answer is awaited.
nlohmann::json browser_call(const std::string& method, const nlohmann::json& params) {
  const std::string kept = std::exchange(session, "");
  const int id = ++next_id;
  write({{"id", id}, {"method", method}, {"params", params}});
  session = kept;
  return answer(id);
}

}  // namespace

bool start(int port, std::string& error) {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) {
    error = "WSAStartup failed";
    return false;
  }
  // Again after a browser's end: a new line to a new Chromium, nothing kept of the old one.
  if (line != INVALID_SOCKET) closesocket(line);
  // Half a line left from the old connection would otherwise be joined to the first message of the
  // new one.
  pending.clear();
  queued.clear();
  session.clear();
  answers.clear();
  ended = false;
  line = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(line, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = "no relay on port " + std::to_string(port);
    return false;
  }
  const nlohmann::json targets = browser_call("Target.getTargets", nlohmann::json::object());
  std::string page;
  for (const auto& target : targets.value("targetInfos", nlohmann::json::array())) {
    // With several pages open, the last one listed is taken.
    if (target.value("type", "") == "page") page = target.value("targetId", "");
  }
  if (page.empty()) {
    page = browser_call("Target.createTarget", {{"url", "about:blank"}}).value("targetId", "");
  }
  const nlohmann::json attached =
      browser_call("Target.attachToTarget", {{"targetId", page}, {"flatten", true}});
  session = attached.value("sessionId", "");
  if (session.empty()) {
    error = "no page to attach to: " + attached.dump();
    return false;
  }
  // Every request stops at its start, as each one reaches the web view's resource filter.
  for (const auto& [method, params] : std::vector<std::pair<std::string, nlohmann::json>>{
           {"Page.enable", nlohmann::json::object()},
           {"Runtime.enable", nlohmann::json::object()},
           {"Fetch.enable",
            {{"patterns", {{{"urlPattern", "*"}, {"requestStage", "Request"}}}}}}}) {
    const nlohmann::json result = call(method, params);
    if (result.contains("error")) {
      error = method + ": " + result["error"].dump();
      return false;
    }
  }
  return true;
}

// Blocks until the answer comes or the line closes; events met on the way wait for `events`.
nlohmann::json call(const std::string& method, const nlohmann::json& params) {
  const int id = ++next_id;
  write({{"id", id}, {"method", method}, {"params", params}});
  return answer(id);
}

void send(const std::string& method, const nlohmann::json& params) {
  write({{"id", ++next_id}, {"method", method}, {"params", params}});
}

// Answers to `send` end here: `keep` does not know their ids, and its false is ignored.
void drain() {
  for (nlohmann::json message = read(false); !message.is_null(); message = read(false)) {
    keep(message);
  }
}

int request(const std::string& method, const nlohmann::json& params) {
  const int id = ++next_id;
  // The null entry marks the id as awaited; without it `keep` would not recognise the answer and
  // it would be lost.
  answers[id] = nullptr;
  write({{"id", id}, {"method", method}, {"params", params}});
  return id;
}

// An answer can be taken once: its entry is erased, so a second call with the same id gives false.
bool take(int id, nlohmann::json& out) {
  drain();
  const auto found = answers.find(id);
  if (found == answers.end() || found->second.is_null()) return false;
  out = std::move(found->second);
  answers.erase(found);
  return true;
}

// Changes only when something reads, so a closed line is noticed after `events`, `take` or a
// blocking call.
bool gone() { return ended; }

std::vector<Event> events() {
  drain();
  std::vector<Event> out(queued.begin(), queued.end());
  queued.clear();
  return out;
}

}  // namespace chromium
