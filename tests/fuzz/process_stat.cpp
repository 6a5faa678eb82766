// /proc/<pid>/stat and the name sources beside it (cmdline, the exe link's target), as the
// facility combines them into the name it hands out; the command line as the details split it.
#include <fuzzer/FuzzedDataProvider.h>

#include "check.hpp"
#include "sysinfo/linux/proc_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace halvix::sysinfo;
  FuzzedDataProvider input(data, size);
  const std::string stat = input.ConsumeRandomLengthString(8192);
  const std::string cmdline = input.ConsumeRandomLengthString(8192);
  const std::string exe = input.ConsumeRemainingBytesAsString();

  // The arguments lie in the text and, with their separators, add up to it.
  std::size_t covered = 0;
  const auto arguments = proc::split_arguments(cmdline);
  for (const std::string_view a : arguments) {
    FUZZ_CHECK(a.data() >= cmdline.data() &&
               a.data() + a.size() <= cmdline.data() + cmdline.size());
    FUZZ_CHECK(a.find('\0') == std::string_view::npos);
    covered += a.size() + 1;
  }
  FUZZ_CHECK(cmdline.empty() ? arguments.empty()
                             : covered == cmdline.size() + (cmdline.back() == '\0' ? 0 : 1));

  const auto parsed = proc::parse_process_stat(stat);
  if (!parsed) return 0;
  FUZZ_CHECK(parsed->nice >= -1000 && parsed->nice <= 1000);
  // comm lies inside the text, between its first '(' and its last ')'.
  FUZZ_CHECK(parsed->comm.data() >= stat.data() &&
             parsed->comm.data() + parsed->comm.size() <= stat.data() + stat.size());
  FUZZ_CHECK(parsed->comm.data()[-1] == '(' && parsed->comm.data()[parsed->comm.size()] == ')');

  for (const std::string_view name : {proc::long_name_from_cmdline(parsed->comm, cmdline),
                                      proc::long_name_from_exe(parsed->comm, exe)}) {
    if (name.empty()) continue;
    FUZZ_CHECK(name.size() > parsed->comm.size() &&
               name.substr(0, parsed->comm.size()) == parsed->comm);
    FUZZ_CHECK(name.find('/') == std::string_view::npos);
    const std::string shown = proc::shown_name(name, "42");
    FUZZ_CHECK(halvix::fuzz::well_formed_utf8(shown));
  }
  const std::string shown = proc::shown_name(parsed->comm, "42");
  FUZZ_CHECK(!shown.empty() && halvix::fuzz::well_formed_utf8(shown));
  return 0;
}
