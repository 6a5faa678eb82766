// The desktop through GIO: the default handler of an address, the file manager's selection.
#include <gio/gio.h>

#include <iostream>
#include <memory>
#include <vector>

#include "shell/desktop.hpp"
#include "shell/opener.hpp"

namespace halvix::shell {

namespace {

// Names of the variables that launched programs must not inherit: keep_out_of_launched_programs
// adds them, launch_with_desktop reads them.
std::vector<std::string>& private_environment() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

bool is_valid_address(const std::string& url) {
  return g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr);
}

// No shell and no command line: GIO picks the handler that the desktop registered.
std::string launch_with_desktop(const std::string& url) {
  GError* error = nullptr;
  GAppLaunchContext* context = g_app_launch_context_new();
  // This changes only the environment of the launched program; our own process keeps its
  // variables.
  for (const auto& name : private_environment())
    g_app_launch_context_unsetenv(context, name.c_str());
  const bool launched = g_app_info_launch_default_for_uri(url.c_str(), context, &error);
  g_object_unref(context);
  if (launched) return {};
  // An empty text would mean success to the caller, so a failure without a GError still needs
  // words.
  std::string text = error ? error->message : "no handler";
  g_clear_error(&error);
  return text;
}

namespace {

// A failure is only logged, because the call may come from the D-Bus reply, after
// reveal_with_desktop has returned.
void open_folder(const std::string& folder_url) {
  if (const auto error = launch_with_desktop(folder_url); !error.empty()) {
    std::cerr << "halvix: cannot open " << folder_url << ": " << error << "\n";
  }
}

}  // namespace

// Asks the file manager to select the item; a desktop without one gets the folder opened.
std::string reveal_with_desktop(const std::string& folder_url, const std::string& item_url) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    open_folder(folder_url);
    return {};
  }
  const char* items[] = {item_url.c_str(), nullptr};
  // The reply arrives after this function has returned, so the callback gets a heap copy of the
  // folder address and frees it through the unique_ptr.
  auto* folder = new std::string(folder_url);
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> folder(static_cast<std::string*>(data));
        GError* call_error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &call_error);
        if (reply) {
          g_variant_unref(reply);
        } else {
          // Any failed call ends here, whether nobody offers the service or no reply came within
          // 5000 ms.
          g_clear_error(&call_error);
          open_folder(*folder);
        }
      },
      folder);
  // The pending call holds its own reference to the connection, so ours can go now.
  g_object_unref(bus);
  // Success here means only that the request was sent; its outcome is not known yet.
  return {};
}

std::string file_url(const std::filesystem::path& path) {
  // The conversion fails for a relative path, which gives an empty string; g_free accepts null.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

void keep_out_of_launched_programs(std::string name) {
  private_environment().push_back(std::move(name));
}

}  // namespace halvix::shell
