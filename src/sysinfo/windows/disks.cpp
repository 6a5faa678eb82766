#include "win32.hpp"
// clang-format off
#include <winioctl.h>
// clang-format on

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "disk_facts.hpp"
#include "disks.hpp"
#include "nt_api.hpp"
#include "report.hpp"

namespace halvix::sysinfo::windows {
namespace {

// The drive's model from the storage property query and its size from its geometry; each empty
// where the drive does not tell.
void read_drive_facts(HANDLE drive, std::string& model, std::optional<std::uint64_t>& capacity) {
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  unsigned char descriptor[1024];
  DWORD returned = 0;
  model.clear();
  if (DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, descriptor,
                      sizeof descriptor, &returned, nullptr))
    model =
        storage_model(std::span(descriptor, std::min<std::size_t>(returned, sizeof descriptor)));
  DISK_GEOMETRY_EX geometry{};
  capacity.reset();
  if (DeviceIoControl(drive, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry,
                      sizeof geometry, &returned, nullptr))
    capacity = nt::quad(geometry.DiskSize);
}

}  // namespace

void Disks::read(Readings& readings, bool details) {
  // The drives that the system lists, whatever gaps removed drives left in their numbers. Each
  // is opened without read or write access, which the performance request does not need and an
  // unelevated user cannot get; no handle is kept between refreshes so that none stands in the
  // way of ejecting a drive.
  std::vector<Disk>& out = readings.disks;
  std::size_t count = 0;
  for (unsigned number : physical_drives(device_names())) {
    const std::wstring path = L"\\\\.\\PhysicalDrive" + std::to_wstring(number);
    HANDLE drive = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (drive == INVALID_HANDLE_VALUE) continue;
    DISK_PERFORMANCE performance{};
    DWORD returned = 0;
    if (DeviceIoControl(drive, IOCTL_DISK_PERFORMANCE, nullptr, 0, &performance, sizeof performance,
                        &returned, nullptr)) {
      // Time not idle, in milliseconds: the query's clock less the drive's idle time, both in
      // 100 ns, grows by the busy time between two readings.
      const std::uint64_t busy =
          (nt::quad(performance.QueryTime) -
           std::min(nt::quad(performance.QueryTime), nt::quad(performance.IdleTime))) /
          10000;
      const auto step = totals_.add(
          number, {nt::quad(performance.BytesRead), nt::quad(performance.BytesWritten), busy});
      auto [facts, first_seen] = drives_.try_emplace(number);
      if (first_seen || details)
        read_drive_facts(drive, facts->second.model, facts->second.capacity);
      if (count == out.size()) out.emplace_back();
      Disk& entry = out[count++];
      entry.name = "PhysicalDrive" + std::to_string(number);
      entry.model = facts->second.model;
      entry.read_bytes = step[0];
      entry.written_bytes = step[1];
      entry.busy_ms = step[2];
      entry.capacity = facts->second.capacity;
    }
    CloseHandle(drive);
  }
  out.resize(count);
  totals_.end_listing();
  const auto& disk = totals_.totals();
  readings.io.disk_read = disk[0];
  readings.io.disk_write = disk[1];
}

std::u16string Disks::device_names() {
  if (device_names_.empty()) device_names_.resize(16384);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD length = QueryDosDeviceW(nullptr, reinterpret_cast<wchar_t*>(device_names_.data()),
                                         static_cast<DWORD>(device_names_.size()));
    if (length != 0) return device_names_.substr(0, length);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    device_names_.resize(device_names_.size() * 2);
  }
  report_once(failed_, "QueryDosDevice", GetLastError());
  return {};
}

}  // namespace halvix::sysinfo::windows
