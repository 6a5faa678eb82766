// The graphics processors on Windows: the adapters from DXGI (read once), their load and memory
// used from the performance counters' "GPU Engine" and "GPU Adapter Memory" sets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gpu_facts.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo::windows {

class Gpus {
 public:
  Gpus() = default;
  ~Gpus();
  Gpus(const Gpus&) = delete;
  Gpus& operator=(const Gpus&) = delete;

  void read(std::vector<Gpu>& out);

 private:
  void read_adapters();
  void open_query();
  void read_loads(std::vector<Gpu>& out);
  void read_memory_used(std::vector<Gpu>& out);

  struct Adapter {
    std::uint64_t luid;
    std::string name;
    std::optional<std::uint64_t> memory_total;
  };
  std::vector<Adapter> adapters_;
  bool adapters_read_ = false;
  // The performance counters' query and its two wildcard counters (null where the system lacks
  // the counter set); a rate needs two collections, so the first gives no load.
  void* query_ = nullptr;
  void* engine_counter_ = nullptr;
  void* memory_counter_ = nullptr;
  bool collected_ = false;
  std::vector<std::uint64_t> values_;  // the counter array's buffer, 8-byte aligned
  std::vector<EngineUse> engine_uses_;
};

}  // namespace halvix::sysinfo::windows
