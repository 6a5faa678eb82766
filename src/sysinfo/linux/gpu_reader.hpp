// The graphics processors on Linux: the DRM cards of /sys/class/drm with what their driver's
// files tell, and NVIDIA's through its management library, loaded at run time when installed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sysinfo/system.hpp"

namespace halvix::sysinfo::linux_gpu {

// The management library's file name as its installer puts it on the loader's path.
inline constexpr const char* kNvidiaLibrary = "libnvidia-ml.so.1";

class GpuReader {
 public:
  // Lists the cards below `sys_fd` once (a card comes and goes with its driver, not while the
  // machine runs), and loads `nvidia_library` when it can: without it there is no NVIDIA entry.
  GpuReader(int sys_fd, const std::string& nvidia_library);
  ~GpuReader();
  GpuReader(const GpuReader&) = delete;
  GpuReader& operator=(const GpuReader&) = delete;

  // Replaces `out` with each processor's current figures.
  void read(std::vector<Gpu>& out);

 private:
  struct Card {
    std::string path;  // "class/drm/card0/device/", relative to the sys root
    std::string name;
  };
  struct Nvml;

  int sys_fd_;
  std::vector<Card> cards_;
  std::unique_ptr<Nvml> nvml_;
  std::string buffer_;
};

}  // namespace halvix::sysinfo::linux_gpu
