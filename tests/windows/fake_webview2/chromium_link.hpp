#pragma once
// The fake's line to a real headless Chromium: DevTools protocol messages, one JSON object a
// line, over a loopback socket to the relay that the check runs beside Chromium's debugging pipe
// (chromium_relay.py). Blocking and single-threaded: every call comes from the UI thread.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace chromium {

struct Event {
  std::string method;
  nlohmann::json params;
};

// Connects to the relay on 127.0.0.1:`port` (again after `gone`: a new Chromium), attaches to the
// browser's page and enables the domains the fake maps the web view onto. False, with `error` set,
// when any step fails.
bool start(int port, std::string& error);
// A command on the page's session; its result, or {"error": ...} when Chromium refused it.
nlohmann::json call(const std::string& method,
                    const nlohmann::json& params = nlohmann::json::object());
// A command whose answer nobody waits for (the answer is read and dropped later).
void send(const std::string& method, const nlohmann::json& params);
// A command whose answer is read later with `take`: the loop goes on meanwhile, since Chromium
// may answer only once a request it holds is answered (an evaluation during a navigation).
int request(const std::string& method, const nlohmann::json& params);
// True, with the answer of `request` number `id` (as `call` gives it), once it came.
bool take(int id, nlohmann::json& out);
// The page's events that arrived so far, without waiting.
std::vector<Event> events();
// True once the relay closed the line: its Chromium ended. Nothing more will be answered.
bool gone();

}  // namespace chromium
