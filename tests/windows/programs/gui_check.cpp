// A graphical-subsystem program with the application's resources. Beside its file header, which
// the checks read, it asks the system itself for the icon and the version block, so a resource
// that the system cannot load fails too. The exit code has one bit per failed check.
#include <windows.h>

#include <cwchar>
#include <vector>

namespace {

constexpr int kIconGroup = 1;
constexpr int kLargeIcon = 2;
constexpr int kVersionStrings = 4;
constexpr int kFixedVersion = 8;

int check_version() {
  wchar_t path[MAX_PATH];
  if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) return kVersionStrings | kFixedVersion;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  std::vector<unsigned char> block(size);
  if (size == 0 || !GetFileVersionInfoW(path, 0, size, block.data()))
    return kVersionStrings | kFixedVersion;

  int failed = 0;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\StringFileInfo\\000004b0\\FileVersion", &value, &length) ||
      std::wcscmp(static_cast<const wchar_t*>(value), L"0.1.0") != 0)
    failed |= kVersionStrings;
  if (!VerQueryValueW(block.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    failed |= kFixedVersion;
  } else {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    if (fixed->dwFileVersionMS != 0x00010000 || fixed->dwFileVersionLS != 0 ||
        fixed->dwProductVersionMS != 0x00010000 || fixed->dwProductVersionLS != 0)
      failed |= kFixedVersion;
  }
  return failed;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  int failed = 0;
  if (LoadIconW(instance, MAKEINTRESOURCEW(32512)) == nullptr) failed |= kIconGroup;
  // The 256 px image is the one stored as PNG in every icon of this kind.
  if (LoadImageW(instance, MAKEINTRESOURCEW(32512), IMAGE_ICON, 256, 256, 0) == nullptr)
    failed |= kLargeIcon;
  return failed | check_version();
}
