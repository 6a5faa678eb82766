// Stands in for the desktop's browser in the Wine checks: the prefix names it as the handler of
// https addresses, and it writes the command line it was started with to opened.txt in the
// folder of HALVIX_FAKE_WEBVIEW_LOG (inherited from halvix.exe).
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main() {
  const char* log = std::getenv("HALVIX_FAKE_WEBVIEW_LOG");
  if (!log) return 1;
  std::string path = log;
  path = path.substr(0, path.find_last_of("\\/")) + "\\opened.txt";
  const wchar_t* command = GetCommandLineW();
  const int size = WideCharToMultiByte(CP_UTF8, 0, command, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, command, -1, text.data(), size, nullptr, nullptr);
  std::ofstream(path, std::ios::app | std::ios::binary) << text << "\n";
  return 0;
}
