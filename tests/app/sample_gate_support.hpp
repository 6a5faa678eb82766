// What the sample gate's tests share: the events it sends, as text, and a history event's form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/sample_gate.hpp"

namespace halvix::app {

inline constexpr std::string_view kWhole = "metrics-update";
inline constexpr std::string_view kHistory = "metrics-history";

struct Sent {
  std::vector<std::string> events;  // "EVENT PAYLOAD"
  SampleGate::Emit emit() {
    return [this](std::string_view event, const std::string& json) {
      events.push_back(std::string(event) + " " + json);
      return true;
    };
  }
};

inline std::string history(int from, int to) {
  std::string out = std::string(kHistory) + " [";
  for (int i = from; i <= to; ++i) out += (i > from ? "," : "") + std::to_string(i);
  return out + "]";
}

}  // namespace halvix::app
