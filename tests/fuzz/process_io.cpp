// /proc/<pid>/io: the bytes a process made the storage layer read and write.
#include "check.hpp"
#include "sysinfo/linux/proc_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace halvix::sysinfo;
  const std::string_view text = halvix::fuzz::as_text(data, size);
  const auto bytes = proc::parse_io(text);
  // Both lines must be there for a figure.
  if (bytes) {
    FUZZ_CHECK(proc::keyed_value(text, "read_bytes").has_value());
    FUZZ_CHECK(proc::keyed_value(text, "write_bytes").has_value());
  }
  return 0;
}
