// The record's JSON writer: any text and any float, read back with a JSON library, are equal
// to what was written, and the keys keep their order.
#include <fuzzer/FuzzedDataProvider.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../monitor/record_keys.hpp"
#include "check.hpp"
#include "monitor/metrics.hpp"

namespace {

float any_float(FuzzedDataProvider& input) {
  const std::uint32_t bits = input.ConsumeIntegral<std::uint32_t>();
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The float as read back: null for a value that was not finite, else the same 32-bit value.
bool same_float(const nlohmann::ordered_json& value, float written) {
  if (!std::isfinite(written)) return value.is_null();
  if (!value.is_number()) return false;
  const float read = static_cast<float>(value.get<double>());
  return std::memcmp(&read, &written, sizeof read) == 0 ||
         (read == 0.0f && written == 0.0f && std::signbit(read) == std::signbit(written));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace halvix::monitor;
  FuzzedDataProvider input(data, size);
  SystemMetrics m;
  m.cpu_usage = any_float(input);
  m.ram_total = input.ConsumeIntegral<std::uint64_t>();
  m.ram_available = input.ConsumeIntegralInRange<std::uint64_t>(0, m.ram_total);
  m.ram_used = m.ram_total - m.ram_available;
  m.net_rx_speed = input.ConsumeIntegral<std::uint64_t>();
  const int count = input.ConsumeIntegralInRange(0, 3);
  std::vector<std::string> names;  // where the record's names are kept
  names.reserve(3 + 4);            // never moved: the record points into them
  for (int i = 0; i < count; ++i) {
    ProcessInfo p;
    p.pid = input.ConsumeIntegral<std::uint32_t>();
    p.cpu = any_float(input);
    p.memory = input.ConsumeIntegral<std::uint64_t>();
    p.start_time = input.ConsumeIntegral<std::uint64_t>();
    // Names reach the writer repaired; the writer must carry every well-formed text unchanged.
    p.name = names.emplace_back(halvix::text::repair_utf8(input.ConsumeRandomLengthString(256)));
    m.all_processes.push_back(std::move(p));
  }
  // Last, so that the corpus's earlier inputs keep their meaning: a record that leaves its list
  // out.
  m.processes_listed = input.remaining_bytes() == 0 || input.ConsumeBool();
  // Then one device of each kind, whose text comes from the system (a volume's or a card's name).
  const auto next_text = [&] {
    return std::string_view(
        names.emplace_back(halvix::text::repair_utf8(input.ConsumeRandomLengthString(64))));
  };
  if (input.remaining_bytes() > 0) {
    m.disks.push_back({.name = next_text(),
                       .model = next_text(),
                       .read_speed = input.ConsumeIntegral<std::uint64_t>(),
                       .write_speed = 0,
                       .busy = any_float(input),
                       .capacity = std::nullopt});
    m.interfaces.push_back({.name = next_text(),
                            .kind = "tunnel",
                            .rx_speed = input.ConsumeIntegral<std::uint64_t>(),
                            .tx_speed = 0,
                            .ipv4 = "",
                            .ipv6 = "",
                            .link_speed = std::nullopt});
    m.gpus.push_back({.name = next_text(),
                      .load = any_float(input),
                      .memory_used = std::nullopt,
                      .memory_total = std::nullopt});
  }
  const std::string text = to_json(m);
  // Compact: no line break or tab anywhere (inside names they are escapes), and no space but
  // those of the names.
  FUZZ_CHECK(text.find_first_of("\t\n\r") == std::string::npos);
  std::size_t name_spaces = 0;
  if (m.processes_listed) {
    for (const ProcessInfo& p : m.all_processes)
      name_spaces += static_cast<std::size_t>(std::count(p.name.begin(), p.name.end(), ' '));
  }
  for (std::size_t i = count; i < names.size(); ++i)
    name_spaces += static_cast<std::size_t>(std::count(names[i].begin(), names[i].end(), ' '));
  FUZZ_CHECK(static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')) == name_spaces);
  const auto read = nlohmann::ordered_json::parse(text, nullptr, false);
  FUZZ_CHECK(read.is_object());
  FUZZ_CHECK(halvix::testing::holds_keys_in_order(read, halvix::testing::kRecordKeys));
  FUZZ_CHECK(same_float(read["cpu_usage"], m.cpu_usage));
  FUZZ_CHECK(halvix::testing::holds_keys_in_order(read, halvix::testing::kDeviceKeys));
  FUZZ_CHECK(read["disks"].size() == m.disks.size() && read["gpus"].size() == m.gpus.size());
  if (!m.disks.empty()) {
    const auto& disk = read["disks"][0];
    FUZZ_CHECK(disk["name"] == m.disks[0].name && disk["model"] == m.disks[0].model &&
               disk["read_speed"] == m.disks[0].read_speed);
    FUZZ_CHECK(same_float(disk["busy"], m.disks[0].busy));
    FUZZ_CHECK(read["interfaces"][0]["name"] == m.interfaces[0].name);
    FUZZ_CHECK(read["gpus"][0]["name"] == m.gpus[0].name);
    FUZZ_CHECK(same_float(read["gpus"][0]["load"], *m.gpus[0].load));
  }
  FUZZ_CHECK(read["ram_total"] == m.ram_total && read["ram_free"] == m.ram_available &&
             read["ram_used"] == m.ram_used && read["net_rx_speed"] == m.net_rx_speed);
  if (!m.processes_listed) {
    FUZZ_CHECK(read["all_processes"].is_null());
    return 0;
  }
  FUZZ_CHECK(read["all_processes"].size() == m.all_processes.size());
  for (std::size_t i = 0; i < m.all_processes.size(); ++i) {
    const auto& r = read["all_processes"][i];
    const ProcessInfo& p = m.all_processes[i];
    FUZZ_CHECK(halvix::testing::holds_keys_in_order(r, halvix::testing::kProcessKeys));
    FUZZ_CHECK(r["pid"] == p.pid && r["memory"] == p.memory && r["name"] == p.name &&
               r["start_time"] == p.start_time);
    FUZZ_CHECK(same_float(r["cpu"], p.cpu));
  }
  return 0;
}
