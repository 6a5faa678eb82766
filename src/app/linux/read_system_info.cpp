// Who and where on Linux: the login name, the host name and os-release's pretty name.
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/system_info.hpp"
#include "sysinfo/linux/accounts.hpp"

namespace halvix::app {

namespace {

std::string read_text(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string login_name() {
  // The account of the real user id: what the user logged in as, whatever the environment says.
  return sysinfo::linux_accounts::account_name(getuid()).value_or(std::to_string(getuid()));
}

}  // namespace

SystemInfo read_system_info() {
  SystemInfo info;
  info.username = login_name();
  utsname uts{};
  const bool have_uts = uname(&uts) == 0;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    info.hostname = host;
  } else if (have_uts) {
    info.hostname = uts.nodename;
  }
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    info.os = pretty_name(read_text(path));
    if (!info.os.empty()) break;
  }
  if (info.os.empty() && have_uts) info.os = std::string(uts.sysname) + " " + uts.release;
  return info;
}

}  // namespace halvix::app
