#include "win32.hpp"

#include <string>

#include "filesystem_facts.hpp"
#include "filesystems.hpp"
#include "text/utf16.hpp"

namespace halvix::sysinfo::windows {
namespace {

std::string utf8(const wchar_t* text) {
  return text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text)));
}

// One drive's facts, or false when it does not answer (not ready, or no volume at all).
bool query_drive(const wchar_t* root, DriveFacts& facts) {
  wchar_t label[MAX_PATH + 1] = {};
  wchar_t filesystem[MAX_PATH + 1] = {};
  DWORD flags = 0;
  if (!GetVolumeInformationW(root, label, MAX_PATH + 1, nullptr, nullptr, &flags, filesystem,
                             MAX_PATH + 1))
    return false;
  ULARGE_INTEGER available{}, total{}, free{};
  if (!GetDiskFreeSpaceExW(root, &available, &total, &free)) return false;
  facts = {utf8(root),     utf8(label),   utf8(filesystem),  flags,
           total.QuadPart, free.QuadPart, available.QuadPart};
  return true;
}

}  // namespace

void read_filesystems(std::vector<FilesystemFigures>& out) {
  out.clear();
  wchar_t roots[26 * 4 + 1] = {};  // "C:\" and its terminator per letter, and the list's end
  const DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(std::size(roots)), roots);
  if (length == 0 || length >= std::size(roots)) return;
  // Without this, a drive with no medium makes the system ask the user for one; with it, the
  // calls fail at once with ERROR_NOT_READY.
  DWORD before = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &before);
  for (const wchar_t* root = roots; *root != L'\0'; root += wcslen(root) + 1) {
    if (!asks_volume(static_cast<DriveType>(GetDriveTypeW(root)))) continue;
    DriveFacts facts;
    if (query_drive(root, facts)) out.push_back(drive_entry(facts));
  }
  SetThreadErrorMode(before, nullptr);
}

}  // namespace halvix::sysinfo::windows
