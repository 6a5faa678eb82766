// The record's keys in their order, for checks that read records back with the JSON library.
// Figures added later may sit anywhere between them, so a check asks that an object holds these
// keys in this order, with or without others among them.
#pragma once

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

namespace halvix::testing {

inline constexpr std::string_view kRecordKeys[] = {
    "cpu_usage",        "ram_total",    "ram_used",     "ram_free",     "disk_read_speed",
    "disk_write_speed", "net_rx_speed", "net_tx_speed", "all_processes"};
// The device lists, after all of the record's earlier keys.
inline constexpr std::string_view kDeviceKeys[] = {"sampled_at", "disks", "interfaces", "gpus"};
inline constexpr std::string_view kProcessKeys[] = {"pid",        "name", "cpu", "memory",
                                                    "start_time", "ppid", "user"};

inline bool holds_keys_in_order(const nlohmann::ordered_json& object,
                                std::span<const std::string_view> keys) {
  if (!object.is_object()) return false;
  auto key = keys.begin();
  for (auto it = object.begin(); it != object.end() && key != keys.end(); ++it)
    if (it.key() == *key) ++key;
  return key == keys.end();
}

}  // namespace halvix::testing
