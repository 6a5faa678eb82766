// /proc/self/mountinfo and /proc/filesystems, whose mounts the endpoint measures.
#include <string>
#include <vector>

#include "check.hpp"
#include "sysinfo/linux/proc_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace halvix::sysinfo;
  const std::string_view text = halvix::fuzz::as_text(data, size);
  static std::vector<proc::MountLine> mounts;
  proc::parse_mountinfo(text, mounts);
  for (const proc::MountLine& m : mounts) {
    // Every mount names a device number, a place and a type; undoing escapes never lengthens.
    FUZZ_CHECK(m.device_number.find(':') != std::string_view::npos);
    FUZZ_CHECK(!m.mountpoint.empty() && !m.fstype.empty());
    FUZZ_CHECK(m.mountpoint.size() + m.fstype.size() + m.source.size() <= text.size());
  }
  for (const proc::FilesystemType& type : proc::filesystem_types(text)) {
    FUZZ_CHECK(!type.name.empty() && type.name.size() <= text.size());
  }
  return 0;
}
