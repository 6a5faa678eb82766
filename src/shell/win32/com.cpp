#include "shell/win32/com.hpp"

#include <objbase.h>

#include "text/utf16.hpp"

namespace halvix::shell::win32 {

// Both ways under the one rule of text/utf16.hpp: invalid text becomes U+FFFD, as on Linux. wchar_t
// is UTF-16 on Windows.
std::wstring widen(std::string_view utf8) {
  const std::u16string wide = text::utf8_to_utf16(utf8);
  return std::wstring(wide.begin(), wide.end());
}

std::string narrow(std::wstring_view utf16) {
  return text::utf16_to_utf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

std::string take_string(LPWSTR text) {
  if (!text) return {};
  std::string out = narrow(text);
  CoTaskMemFree(text);
  return out;
}

}  // namespace halvix::shell::win32
