/*
 * Fills a PowerStatus from the system's power status and from each battery device's answers. A
 * reading takes the mains state, lists the battery devices' paths again if that is due, then
 * opens, queries and closes each device in turn. Only the paths and the count of readings last
 * from one reading to the next. A battery that does not answer sets the count back to 0, which
 * makes the next reading list the devices anew.
 */
#include "win32.hpp"
// clang-format off
#include <winioctl.h>
#include <setupapi.h>
#include <poclass.h>
// clang-format on

#include <vector>

#include "power.hpp"
#include "power_facts.hpp"

namespace halvix::sysinfo::windows {
namespace {

// The battery devices' interface class (GUID_DEVICE_BATTERY), spelt here so that no GUID
// library is needed for it.
constexpr GUID kBatteryInterface{
    0x72631e54, 0x78a4, 0x11d0, {0xbc, 0xf7, 0x00, 0xaa, 0x00, 0xb7, 0xb3, 0x2a}};
constexpr unsigned kListEvery = 30;  // readings: a minute

// One battery's records, or false when its device does not answer (no battery in the slot).
bool query_battery(const std::wstring& path, BatteryFacts& facts) {
  // Read access only: the queries need no more, and an unelevated user gets no more.
  HANDLE device = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  ULONG wait = 0, tag = 0;
  // The tag stands for the battery now in the slot, and the later queries must carry it; 0 means
  // there is none. Each step runs only while ok holds, so a failure skips the rest but still
  // reaches CloseHandle.
  bool ok = DeviceIoControl(device, IOCTL_BATTERY_QUERY_TAG, &wait, sizeof wait, &tag, sizeof tag,
                            &returned, nullptr) &&
            tag != 0;
  BATTERY_INFORMATION info{};
  BATTERY_QUERY_INFORMATION query{};
  query.BatteryTag = tag;
  query.InformationLevel = BatteryInformation;
  ok = ok && DeviceIoControl(device, IOCTL_BATTERY_QUERY_INFORMATION, &query, sizeof query, &info,
                             sizeof info, &returned, nullptr);
  BATTERY_WAIT_STATUS wait_status{};
  wait_status.BatteryTag = tag;
  BATTERY_STATUS status{};
  ok = ok && DeviceIoControl(device, IOCTL_BATTERY_QUERY_STATUS, &wait_status, sizeof wait_status,
                             &status, sizeof status, &returned, nullptr);
  if (ok) {
    facts = {info.Capabilities, info.DesignedCapacity, info.FullChargedCapacity, info.CycleCount,
             status.PowerState, status.Capacity,       status.Voltage,           status.Rate};
    // The estimate is optional: the assignment above leaves estimated_time at its unknown default,
    // and a failed query here does not fail the battery.
    ULONG seconds = 0;
    query.InformationLevel = BatteryEstimatedTime;
    if (DeviceIoControl(device, IOCTL_BATTERY_QUERY_INFORMATION, &query, sizeof query, &seconds,
                        sizeof seconds, &returned, nullptr))
      facts.estimated_time = seconds;
  }
  CloseHandle(device);
  return ok;
}

}  // namespace

void Power::find_batteries() {
  batteries_.clear();
  HDEVINFO set = SetupDiGetClassDevsW(&kBatteryInterface, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVICE_INTERFACE_DATA entry{};
  entry.cbSize = sizeof entry;
  std::vector<unsigned char> buffer;
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &kBatteryInterface, i, &entry); ++i) {
    DWORD size = 0;
    // Called without a buffer, this only reports the size that the record needs with its path.
    SetupDiGetDeviceInterfaceDetailW(set, &entry, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    buffer.assign(size, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // The call wants the size of the fixed structure here, not that of the whole buffer.
    detail->cbSize = sizeof *detail;
    if (SetupDiGetDeviceInterfaceDetailW(set, &entry, detail, size, nullptr, nullptr))
      batteries_.emplace_back(detail->DevicePath);
  }
  SetupDiDestroyDeviceInfoList(set);
}

void Power::read(PowerStatus& out) {
  out.batteries.clear();
  out.mains_power.reset();
  SYSTEM_POWER_STATUS status{};
  if (GetSystemPowerStatus(&status)) out.mains_power = mains_from_ac_line(status.ACLineStatus);
  // Tested before it is incremented: the first reading lists the batteries, then the 31st.
  if (readings_++ % kListEvery == 0) find_batteries();
  bool all_answered = true;
  for (const auto& path : batteries_) {
    BatteryFacts facts;
    if (!query_battery(path, facts)) {
      all_answered = false;
      continue;
    }
    // Numbered by the batteries that answered: if the first of two fails, the second is BAT0 in
    // this reading.
    out.batteries.push_back(battery_entry("BAT" + std::to_string(out.batteries.size()), facts));
  }
  if (!all_answered) readings_ = 0;  // list them again at the next reading
}

}  // namespace halvix::sysinfo::windows
