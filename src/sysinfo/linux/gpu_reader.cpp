/*
 * Lists the graphics processors from two sources and reads their current load and memory. The
 * constructor tries the management library first, then walks class/drm, because a card with the
 * nvidia driver is left out there only if the library has opened. After that the card list stays
 * fixed, and read() rebuilds the output from it, DRM cards first and the library's devices after
 * them. Either source may be absent without stopping the other. The file reads share buffer_, so a
 * value must be taken out before the next file is read.
 */
#include "sysinfo/linux/gpu_reader.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "sysinfo/linux/proc_file.hpp"
#include "sysinfo/linux/proc_text.hpp"

namespace halvix::sysinfo::linux_gpu {
namespace {

using proc::read_whole;

// "card0", "card12": a card itself, not one of its connectors ("card0-DP-1") or render nodes.
bool is_card(std::string_view name) {
  // The length test matters: all_of is true for an empty range, so a bare "card" would pass.
  if (name.size() <= 4 || name.substr(0, 4) != "card") return false;
  return std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The declarations of the management library's documented interface that are used here.
using NvmlDevice = void*;
// The library writes through a pointer to this struct, so field order and types must match its
// interface.
struct NvmlUtilization {
  unsigned int gpu;
  unsigned int memory;
};
struct NvmlMemory {
  unsigned long long total;
  unsigned long long free;
  unsigned long long used;
};
constexpr int kNvmlSuccess = 0;
constexpr unsigned int kNvmlNameBytes = 96;  // NVML_DEVICE_NAME_V2_BUFFER_SIZE

}  // namespace

// Owns the loaded library and the calls found in it. A non-null `shutdown` means that init()
// succeeded, which the destructor relies on.
struct GpuReader::Nvml {
  void* library = nullptr;
  int (*shutdown)() = nullptr;
  int (*handle_by_index)(unsigned int, NvmlDevice*) = nullptr;
  int (*name)(NvmlDevice, char*, unsigned int) = nullptr;
  int (*utilization)(NvmlDevice, NvmlUtilization*) = nullptr;
  int (*memory)(NvmlDevice, NvmlMemory*) = nullptr;
  unsigned int count = 0;

  ~Nvml() {
    // Shut down before dlclose(), since the function's code lives in the library being unloaded.
    if (shutdown != nullptr) shutdown();
    if (library != nullptr) ::dlclose(library);
  }

  template <class F>
  bool bind(F& f, const char* symbol) {
    // dlsym() gives an untyped address, so nothing checks that F fits the symbol's real signature.
    f = reinterpret_cast<F>(::dlsym(library, symbol));
    return f != nullptr;
  }

  // False when the library is absent, lacks a call, or finds no driver.
  bool open(const std::string& path) {
    library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    int (*init)() = nullptr;
    int (*device_count)(unsigned int*) = nullptr;
    // The needed calls are looked up before init(), so a library lacking one is given up with
    // nothing to shut down.
    if (!bind(init, "nvmlInit_v2") || !bind(device_count, "nvmlDeviceGetCount_v2") ||
        !bind(handle_by_index, "nvmlDeviceGetHandleByIndex_v2") ||
        !bind(name, "nvmlDeviceGetName") || !bind(utilization, "nvmlDeviceGetUtilizationRates") ||
        !bind(memory, "nvmlDeviceGetMemoryInfo")) {
      return false;
    }
    if (init() != kNvmlSuccess) return false;
    // Bound only now, so that a failed init() is never paired with a shutdown. If the count fails
    // next, the destructor still shuts down.
    bind(shutdown, "nvmlShutdown");
    return device_count(&count) == kNvmlSuccess;
  }
};

GpuReader::GpuReader(int sys_fd, const std::string& nvidia_library) : sys_fd_(sys_fd) {
  auto nvml = std::make_unique<Nvml>();
  // On failure the local object unloads the library as it goes out of scope, and nvml_ stays null,
  // which read() tests.
  if (!nvidia_library.empty() && nvml->open(nvidia_library)) nvml_ = std::move(nvml);

  const int drm_fd = sys_fd_ < 0 ? -1 : ::openat(sys_fd_, "class/drm", O_RDONLY | O_DIRECTORY);
  DIR* drm = drm_fd < 0 ? nullptr : ::fdopendir(drm_fd);
  if (drm == nullptr) {
    // fdopendir() takes the descriptor over only on success; after a failure it is still ours to
    // close.
    if (drm_fd >= 0) ::close(drm_fd);
    return;
  }
  while (const dirent* entry = ::readdir(drm)) {
    if (!is_card(entry->d_name)) continue;
    Card card;
    card.path = std::string("class/drm/") + entry->d_name + "/device/";
    std::string driver;
    if (read_whole(sys_fd_, (card.path + "uevent").c_str(), buffer_)) {
      if (const auto value = proc::uevent_value(buffer_, "DRIVER"); value) driver.assign(*value);
    }
    // The management library tells of its own cards, with more than their files do.
    if (driver == "nvidia" && nvml_) continue;
    if (read_whole(sys_fd_, (card.path + "product_name").c_str(), buffer_))
      card.name.assign(proc::sysfs_value(buffer_));
    if (card.name.empty()) card.name = driver.empty() ? std::string(entry->d_name) : driver;
    cards_.push_back(std::move(card));
  }
  ::closedir(drm);
  // readdir() promises no order. Comparing lengths first puts card2 (23 characters of path) before
  // card10 (24), which plain text order would reverse.
  std::sort(cards_.begin(), cards_.end(), [](const Card& a, const Card& b) {
    return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
  });
}

// Defined here because the unique_ptr needs the complete Nvml, which the header only declares.
GpuReader::~GpuReader() = default;

void GpuReader::read(std::vector<Gpu>& out) {
  out.clear();
  const auto number = [this](const std::string& path) -> std::optional<std::uint64_t> {
    if (!read_whole(sys_fd_, path.c_str(), buffer_)) return std::nullopt;
    return proc::leading_number(buffer_);
  };
  for (const Card& card : cards_) {
    Gpu& gpu = out.emplace_back();
    gpu.name = card.name;
    // amdgpu's files; another driver that gives a load names it the same way.
    if (const auto busy = number(card.path + "gpu_busy_percent"))
      gpu.load = static_cast<float>(std::min<std::uint64_t>(*busy, 100));
    gpu.memory_used = number(card.path + "mem_info_vram_used");
    gpu.memory_total = number(card.path + "mem_info_vram_total");
  }
  if (!nvml_) return;
  for (unsigned int i = 0; i < nvml_->count; ++i) {
    NvmlDevice device = nullptr;
    // Without a handle the device gets no entry; a later call that fails costs only its own
    // figure.
    if (nvml_->handle_by_index(i, &device) != kNvmlSuccess) continue;
    Gpu& gpu = out.emplace_back();
    char name[kNvmlNameBytes] = {};
    if (nvml_->name(device, name, sizeof name) == kNvmlSuccess)
      gpu.name.assign(name, ::strnlen(name, sizeof name));
    if (gpu.name.empty()) gpu.name = "NVIDIA";
    NvmlUtilization utilization{};
    if (nvml_->utilization(device, &utilization) == kNvmlSuccess)
      gpu.load = static_cast<float>(std::min(utilization.gpu, 100u));
    NvmlMemory memory{};
    if (nvml_->memory(device, &memory) == kNvmlSuccess) {
      gpu.memory_used = memory.used;
      gpu.memory_total = memory.total;
    }
  }
}

}  // namespace halvix::sysinfo::linux_gpu
