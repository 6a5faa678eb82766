// The facility on Windows, one part per area: processors, memory, processes (with their names
// and owners), network interfaces, drives, filesystems, graphics processors and power, each in its
// own file.
#pragma once

#include "disks.hpp"
#include "gpus.hpp"
#include "memory.hpp"
#include "network.hpp"
#include "nt_api.hpp"
#include "power.hpp"
#include "processes.hpp"
#include "processors.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo {

class WindowsSystem : public System {
 public:
  // Looks up the native entry points and reads the processor facts; FirstRefreshed<WindowsSystem>
  // also makes the first full refresh.
  WindowsSystem();

 protected:
  // One process snapshot, and one reading of the processor times next to it that serves both
  // the processors' usages and the clock of the processes' shares. A count walks the same
  // snapshot for its counts alone: no name, share or state.
  void read(const Request& request) override;

 private:
  windows::nt::EntryPoints entries_;
  windows::Processors processors_;
  windows::Memory memory_;
  windows::Processes processes_;
  windows::Network network_;
  windows::Disks disks_;
  windows::Gpus gpus_;
  windows::Power power_;  // the sensor list stays empty: see power.hpp
};

}  // namespace halvix::sysinfo
