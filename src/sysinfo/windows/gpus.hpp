// The graphics processors on Windows: the adapters from DXGI (listed again when DXGI says its
// list is stale or the counters name an adapter it did not list), their load and memory used
// from the performance counters' "GPU Engine" and "GPU Adapter Memory" sets, collected only
// when asked for.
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

  // The list every time; the load and memory used when `figures` asks for them, else they keep
  // their last reading.
  void read(std::vector<Gpu>& out, bool figures);

 private:
  bool adapters_stale() const;
  void read_adapters();
  void open_query();
  void read_figures(std::vector<Gpu>& out);
  void read_loads(std::vector<Gpu>& out);
  void read_memory_used(std::vector<Gpu>& out);
  void note_adapter(std::uint64_t luid);

  struct Adapter {
    std::uint64_t luid;
    std::string name;
    std::optional<std::uint64_t> memory_total;
  };
  std::vector<Adapter> adapters_;
  bool adapters_read_ = false;
  // The factory of the latest listing, kept to ask whether its list still holds; an
  // IDXGIFactory1, opaque here so that this header needs no Windows one.
  void* factory_ = nullptr;
  // Every identifier the latest listing gave, software renderers' too, and those the counters
  // named that a listing lacked: each of those makes one new listing, not one per refresh.
  std::vector<std::uint64_t> listed_;
  std::vector<std::uint64_t> unlisted_;
  bool unknown_adapter_ = false;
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
