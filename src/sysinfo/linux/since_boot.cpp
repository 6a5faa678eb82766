#include "sysinfo/linux/since_boot.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace halvix::sysinfo::linux_since_boot {
namespace {

// The pressure files that the kernel has where it was built with pressure stall information.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kPressureFiles = {{
    {"cpu", "/proc/pressure/cpu"},
    {"memory", "/proc/pressure/memory"},
    {"io", "/proc/pressure/io"},
}};

std::string first_line(std::string_view text) { return std::string(proc::next_line(text)); }

}  // namespace

void read_pressure(proc::SourceFiles& files, SinceBoot& out) {
  out.pressure.clear();
  for (const auto& [resource, file] : kPressureFiles) {
    // A kernel without pressure information has no such files: nothing failed then.
    if (!files.exists(file)) continue;
    if (const auto text = files.read(file))
      out.pressure.push_back({resource, proc::parse_pressure(*text)});
  }
}

void read_names(proc::SourceFiles& files, SinceBoot& out) {
  const auto host = files.read("/proc/sys/kernel/hostname");
  out.hostname = host ? first_line(*host) : std::string();
  const auto release = files.read("/proc/sys/kernel/osrelease");
  out.kernel = release ? first_line(*release) : std::string();
}

}  // namespace halvix::sysinfo::linux_since_boot
