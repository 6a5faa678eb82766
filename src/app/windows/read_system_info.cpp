// Who and where on Windows: the account name, the computer's DNS host name and the edition.
#include <windows.h>

#include <string>

#include "app/system_info.hpp"
#include "text/utf16.hpp"

namespace halvix::app {

namespace {

std::string utf8(const wchar_t* text, std::size_t length) {
  return text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

std::string registry_text(const wchar_t* name) {
  wchar_t value[256];
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", name,
                   RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    return {};
  }
  return utf8(value, size / sizeof(wchar_t) - 1);
}

// The version that the system reports to itself; GetVersionEx answers what the manifest claims.
std::uint32_t build_number() {
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
    if (auto get = reinterpret_cast<RtlGetVersion>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))) {
      if (get(&version) == 0) return version.dwBuildNumber;
    }
  }
  return 0;
}

}  // namespace

SystemInfo read_system_info() {
  SystemInfo info;
  wchar_t name[257];
  DWORD length = 257;
  if (GetUserNameW(name, &length) && length > 0) info.username = utf8(name, length - 1);
  wchar_t host[256];
  DWORD host_length = 256;
  if (GetComputerNameExW(ComputerNameDnsHostname, host, &host_length)) {
    info.hostname = utf8(host, host_length);
  }
  std::string product = registry_text(L"ProductName");
  const std::uint32_t build = build_number();
  // Windows 11 still names itself "Windows 10" there; its builds start at 22000.
  if (build >= 22000 && product.starts_with("Windows 10")) product.replace(8, 2, "11");
  if (product.empty()) product = "Windows";
  const std::string release = registry_text(L"DisplayVersion");
  info.os = product;
  if (!release.empty()) info.os += " " + release;
  if (build) info.os += " (build " + std::to_string(build) + ")";
  return info;
}

}  // namespace halvix::app
