// A process's command line as the details panel shows it: the first arguments, up to a bound, and
// how much there is in all. Another user can give a process hundreds of thousands of arguments or
// megabytes of text; the panel needs neither whole, only to say that it shows part of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvix::process_end {

inline constexpr std::size_t kCommandLineBytes = 256 * 1024;
inline constexpr std::size_t kCommandLineArguments = 4096;

struct CommandLine {
  std::vector<std::string> arguments;  // the first ones; the last one may be cut short
  std::uint64_t total = 0;             // arguments the process has
  std::uint64_t bytes = 0;             // the size of its whole command line
  bool cut = false;                    // `arguments` is not all of it
};

// Takes a command line of NUL-ended arguments in pieces, as it is read, keeping at most the
// bounds' worth of it and counting the rest.
class CommandLineCutter {
 public:
  explicit CommandLineCutter(std::size_t byte_limit = kCommandLineBytes,
                             std::size_t argument_limit = kCommandLineArguments)
      : byte_limit_(byte_limit), argument_limit_(argument_limit) {}
  void feed(std::string_view piece);
  CommandLine finish() const;

 private:
  std::size_t byte_limit_;
  std::size_t argument_limit_;
  std::string head_;
  std::uint64_t bytes_ = 0;
  std::uint64_t ends_ = 0;  // NULs seen: each ends one argument
  char last_ = '\0';
};

}  // namespace halvix::process_end
