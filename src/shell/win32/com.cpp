#include "shell/win32/com.hpp"

#include <objbase.h>

#include "sysinfo/windows/text.hpp"

namespace halvix::shell::win32 {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // Invalid UTF-8 becomes U+FFFD (no MB_ERR_INVALID_CHARS), as on the other platform.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  return sysinfo::windows::utf16_to_utf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

std::string take_string(LPWSTR text) {
  if (!text) return {};
  std::string out = narrow(text);
  CoTaskMemFree(text);
  return out;
}

}  // namespace halvix::shell::win32
