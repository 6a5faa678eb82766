// How the link opener reaches the desktop: one implementation per platform (gtk/desktop.cpp,
// win32/desktop.cpp). Each returns an error text, or an empty string on success.
#pragma once

#include <filesystem>
#include <string>

namespace halvix::shell {

// Whether the text is a well-formed absolute address (RFC 3986), as the platform's parser reads it.
bool is_valid_address(const std::string& url);
// The address goes to the handler that the desktop registered for it; no shell, no command line.
std::string launch_with_desktop(const std::string& url);
// The file browser shows the folder with the item selected.
std::string reveal_with_desktop(const std::string& folder_url, const std::string& item_url);
// The file: address of an absolute path.
std::string file_url(const std::filesystem::path& path);

}  // namespace halvix::shell
