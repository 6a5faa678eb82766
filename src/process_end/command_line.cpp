/*
 * Counts every byte and NUL fed in but stores just the head, which finish() splits into arguments,
 * so the stored text stays bounded however long the input is.
 */
#include "process_end/command_line.hpp"

#include <algorithm>

namespace halvix::process_end {

void CommandLineCutter::feed(std::string_view piece) {
  if (piece.empty()) return;
  bytes_ += piece.size();
  ends_ += static_cast<std::uint64_t>(std::count(piece.begin(), piece.end(), '\0'));
  last_ = piece.back();
  if (head_.size() < byte_limit_)
    head_.append(piece.substr(0, std::min(piece.size(), byte_limit_ - head_.size())));
}

CommandLine CommandLineCutter::finish() const {
  CommandLine line;
  line.bytes = bytes_;
  // A process that rewrote its command line as one title may leave its last NUL out.
  line.total = ends_ + (bytes_ > 0 && last_ != '\0' ? 1 : 0);
  std::string_view rest = head_;
  while (!rest.empty() && line.arguments.size() < argument_limit_) {
    const std::size_t end = rest.find('\0');
    line.arguments.emplace_back(rest.substr(0, end));
    // No NUL is left: the text was cut at the byte limit or never ended, and this tail is the last
    // argument.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  line.cut = line.arguments.size() < line.total || head_.size() < bytes_;
  return line;
}

}  // namespace halvix::process_end
