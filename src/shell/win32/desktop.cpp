// The desktop through the Windows shell: the handler registered for an address, Explorer's
// selection of a file.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <urlmon.h>

#include <string>

#include "shell/desktop.hpp"
#include "shell/opener.hpp"
#include "shell/win32/com.hpp"

namespace halvix::shell {

using win32::narrow;
using win32::widen;

bool is_valid_address(const std::string& url) {
  IUri* parsed = nullptr;
  if (FAILED(CreateUri(widen(url).c_str(), Uri_CREATE_NO_DECODE_EXTRA_INFO, 0, &parsed))) {
    return false;
  }
  parsed->Release();
  return true;
}

std::string launch_with_desktop(const std::string& url) {
  // The address is the file to open and nothing else: no parameters, no command line, so no
  // part of it can be read as an option or a second command.
  const std::wstring file = widen(url);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return {};
  return "the shell cannot open it (" + std::to_string(result) + ")";
}

std::string reveal_with_desktop(const std::string&, const std::string& item_url) {
  const std::wstring url = widen(item_url);
  std::wstring path(32768, L'\0');
  DWORD length = static_cast<DWORD>(path.size());
  if (FAILED(PathCreateFromUrlW(url.c_str(), path.data(), &length, 0))) return "not a file address";
  path.resize(length);
  PIDLIST_ABSOLUTE item = ILCreateFromPathW(path.c_str());
  if (!item) return "the shell does not know the item";
  const HRESULT result = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
  ILFree(item);
  if (FAILED(result)) return "Explorer cannot show it";
  return {};
}

std::string file_url(const std::filesystem::path& path) {
  std::wstring url(32768, L'\0');
  DWORD length = static_cast<DWORD>(url.size());
  if (FAILED(UrlCreateFromPathW(path.c_str(), url.data(), &length, 0))) return {};
  url.resize(length);
  return narrow(url);
}

// The programs that the opener starts inherit nothing of ours: the program sets no variable.
void keep_out_of_launched_programs(std::string) {}

}  // namespace halvix::shell
