#include "win32.hpp"
// clang-format off
#include <dxgi.h>
#include <pdh.h>
#include <pdhmsg.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <span>

#include "gpus.hpp"
#include "text/utf16.hpp"

namespace halvix::sysinfo::windows {

Gpus::~Gpus() {
  if (query_ != nullptr) PdhCloseQuery(query_);
  if (factory_ != nullptr) static_cast<IDXGIFactory1*>(factory_)->Release();
}

// A driver update, an adapter plugged in (an external enclosure) or taken away: DXGI's factory
// says its list no longer holds, and the counters then name new identifiers.
bool Gpus::adapters_stale() const {
  if (!adapters_read_) return true;
  if (unknown_adapter_) return true;
  return factory_ != nullptr && !static_cast<IDXGIFactory1*>(factory_)->IsCurrent();
}

// The graphics processors that DXGI lists, software renderers left out.
void Gpus::read_adapters() {
  adapters_.clear();
  listed_.clear();
  unknown_adapter_ = false;
  if (factory_ != nullptr) static_cast<IDXGIFactory1*>(factory_)->Release();
  factory_ = nullptr;
  IDXGIFactory1* factory = nullptr;
  if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory))))
    return;
  factory_ = factory;
  IDXGIAdapter1* adapter = nullptr;
  for (UINT i = 0; SUCCEEDED(factory->EnumAdapters1(i, &adapter)); ++i) {
    DXGI_ADAPTER_DESC1 desc{};
    const bool described = SUCCEEDED(adapter->GetDesc1(&desc));
    adapter->Release();
    if (!described) continue;
    const std::uint64_t luid = std::uint64_t{static_cast<std::uint32_t>(desc.AdapterLuid.HighPart)}
                                   << 32 |
                               desc.AdapterLuid.LowPart;
    listed_.push_back(luid);
    if (is_software_adapter(desc.Flags, desc.VendorId, desc.DeviceId)) continue;
    const auto* text = reinterpret_cast<const char16_t*>(desc.Description);
    adapters_.push_back(
        {.luid = luid,
         .name = text::utf16_to_utf8(
             std::u16string_view(text, wcsnlen(desc.Description, std::size(desc.Description)))),
         // A processor that shares the machine's memory has none of its own to count.
         .memory_total = desc.DedicatedVideoMemory != 0
                             ? std::optional<std::uint64_t>(desc.DedicatedVideoMemory)
                             : std::nullopt});
  }
}

// The documented counter sets; older systems and Wine have neither, and their entries then
// carry no load and no memory used.
void Gpus::open_query() {
  if (adapters_.empty() || PdhOpenQueryW(nullptr, 0, &query_) != ERROR_SUCCESS) return;
  if (PdhAddEnglishCounterW(query_, L"\\GPU Engine(*)\\Utilization Percentage", 0,
                            &engine_counter_) != ERROR_SUCCESS)
    engine_counter_ = nullptr;
  if (PdhAddEnglishCounterW(query_, L"\\GPU Adapter Memory(*)\\Dedicated Usage", 0,
                            &memory_counter_) != ERROR_SUCCESS)
    memory_counter_ = nullptr;
  if (engine_counter_ == nullptr && memory_counter_ == nullptr) {
    PdhCloseQuery(query_);
    query_ = nullptr;
  }
}

namespace {

// A wildcard counter's values as of the latest collection, each with its instance's name; none
// when the counter is absent or gives no values.
using CounterValues = std::span<const PDH_FMT_COUNTERVALUE_ITEM_W>;
std::optional<CounterValues> counter_values(PDH_HCOUNTER counter, DWORD format,
                                            std::vector<std::uint64_t>& buffer) {
  if (counter == nullptr) return {};
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto bytes = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
    DWORD count = 0;
    auto* items = reinterpret_cast<PDH_FMT_COUNTERVALUE_ITEM_W*>(buffer.data());
    const PDH_STATUS status =
        PdhGetFormattedCounterArrayW(counter, format, &bytes, &count, bytes != 0 ? items : nullptr);
    if (status == ERROR_SUCCESS) return CounterValues(items, count);
    if (static_cast<DWORD>(status) != static_cast<DWORD>(PDH_MORE_DATA)) return {};
    buffer.resize(bytes / sizeof(std::uint64_t) + 1);
  }
  return {};
}

bool valid(const PDH_FMT_COUNTERVALUE& value) {
  return value.CStatus == PDH_CSTATUS_VALID_DATA || value.CStatus == PDH_CSTATUS_NEW_DATA;
}

std::u16string_view instance_name(const PDH_FMT_COUNTERVALUE_ITEM_W& item) {
  if (item.szName == nullptr) return {};
  return {reinterpret_cast<const char16_t*>(item.szName), wcslen(item.szName)};
}

}  // namespace

void Gpus::read(std::vector<Gpu>& out, bool figures) {
  if (adapters_stale()) {
    adapters_read_ = true;
    read_adapters();
    out.clear();  // another list: no figure of the previous one belongs to its entries
    // The counters' instances keep their names across a new listing: the query stays.
    if (query_ == nullptr) open_query();
  }
  out.resize(adapters_.size());
  for (std::size_t i = 0; i < adapters_.size(); ++i) {
    out[i].name = adapters_[i].name;
    out[i].memory_total = adapters_[i].memory_total;
  }
  if (figures) read_figures(out);
}

void Gpus::read_figures(std::vector<Gpu>& out) {
  for (Gpu& gpu : out) {
    gpu.load.reset();
    gpu.memory_used.reset();
  }
  if (query_ == nullptr || PdhCollectQueryData(query_) != ERROR_SUCCESS) return;
  if (collected_) read_loads(out);
  collected_ = true;
  // The engines' readings point into the buffer that the memory reading reuses: they were
  // folded first.
  read_memory_used(out);
}

void Gpus::note_adapter(std::uint64_t luid) {
  if (std::find(listed_.begin(), listed_.end(), luid) != listed_.end() ||
      std::find(unlisted_.begin(), unlisted_.end(), luid) != unlisted_.end())
    return;
  unlisted_.push_back(luid);
  unknown_adapter_ = true;
}

void Gpus::read_loads(std::vector<Gpu>& out) {
  const auto engines = counter_values(engine_counter_, PDH_FMT_DOUBLE | PDH_FMT_NOCAP100, values_);
  if (!engines) return;
  engine_uses_.clear();
  for (const auto& item : *engines) {
    const auto instance = parse_gpu_instance(instance_name(item));
    if (instance) note_adapter(instance->luid);
    if (instance && instance->engine && valid(item.FmtValue))
      engine_uses_.push_back(
          {instance->luid, instance->physical, *instance->engine, item.FmtValue.doubleValue});
  }
  // An adapter that no process uses has no engine instance: idle, as the counters tell.
  for (std::size_t i = 0; i < adapters_.size(); ++i)
    out[i].load = adapter_load(engine_uses_, adapters_[i].luid);
}

void Gpus::read_memory_used(std::vector<Gpu>& out) {
  const auto memory = counter_values(memory_counter_, PDH_FMT_LARGE, values_);
  for (const auto& item : memory.value_or(CounterValues())) {
    const auto instance = parse_gpu_instance(instance_name(item));
    if (instance) note_adapter(instance->luid);
    if (!instance || !valid(item.FmtValue) || item.FmtValue.largeValue < 0) continue;
    for (std::size_t i = 0; i < adapters_.size(); ++i) {
      // One instance per physical part of a linked adapter: their memory adds up.
      if (adapters_[i].luid == instance->luid)
        out[i].memory_used =
            out[i].memory_used.value_or(0) + static_cast<std::uint64_t>(item.FmtValue.largeValue);
    }
  }
}

}  // namespace halvix::sysinfo::windows
