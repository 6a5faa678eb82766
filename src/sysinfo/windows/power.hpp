// The power of Windows: whether the machine runs on mains power (GetSystemPowerStatus) and each
// battery the battery class driver lists, queried through its device.
//
// Sensors: Windows gives no temperature, fan or voltage reading to an unelevated process without
// a vendor's driver (the ACPI thermal zone's WMI class needs elevation and most firmware leaves
// it empty), so the facility's sensor list stays empty there.
#pragma once

#include <string>
#include <vector>

#include "sysinfo/sensors.hpp"

namespace halvix::sysinfo::windows {

class Power {
 public:
  void read(PowerStatus& out);

 private:
  // The battery devices' paths, listed again now and then (a battery can be taken out) and
  // whenever one no longer answers.
  void find_batteries();
  std::vector<std::wstring> batteries_;
  unsigned readings_ = 0;
};

}  // namespace halvix::sysinfo::windows
