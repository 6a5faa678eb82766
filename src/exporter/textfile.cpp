/*
 * Turns the *.prom files of one directory into a single exposition text, with a status for each
 * file tried. Each file is opened, size-checked, parsed and then merged; an error at any step is
 * put in that file's status and the loop goes on to the next. Files are taken in name order and
 * draw on shared allowances of bytes and series, so an earlier file wins a clash with a later one.
 * The merge takes a whole file or none of it, and the text is written only after the last file.
 */
#include "exporter/textfile.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "exporter/exposition.hpp"
#include "sysinfo/linux/proc_file.hpp"
#include "text/utf8.hpp"

namespace halvix::exporter {

namespace {

constexpr std::string_view kSuffix = ".prom";

// The family's own name comes first, even when no sample bears it, then each other sample name
// once: a family h with samples h_sum, h_sum and h_count gives h, h_sum, h_count.
std::vector<std::string> names_of(const TextFamily& f) {
  std::vector<std::string> names{f.name};
  for (const TextSample& s : f.samples) {
    if (std::find(names.begin(), names.end(), s.name) == names.end()) names.push_back(s.name);
  }
  return names;
}

// The file's text, read through `fd` up to one byte past the limit; false when it cannot be read.
bool read_all(int fd, std::size_t limit, std::string& text) {
  // The extra byte lets the caller tell a file of exactly `limit` bytes from a longer one: with a
  // limit of 10, a file of 15 bytes gives 11, which is past it.
  text.resize(limit + 1);
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return true;
}

// The *.prom names in the directory, sorted, at most `limits.files`; `error` says what was left.
std::vector<std::string> prom_names(int dir_fd, const TextfileLimits& limits, std::string& error) {
  std::vector<std::string> names;
  DIR* listing = sysinfo::proc::list_folder(dir_fd);
  if (listing == nullptr) {
    error = std::string("cannot list the directory: ") + std::strerror(errno);
    return names;
  }
  std::size_t entries = 0;
  while (const dirent* entry = ::readdir(listing)) {
    // Every entry counts, not only the *.prom ones, so a huge directory costs a bounded walk.
    if (++entries > limits.entries) {
      error = "more than " + std::to_string(limits.entries) + " entries; the rest are left out";
      break;
    }
    const std::string_view name = entry->d_name;
    // A file named just ".prom" is not taken.
    if (name.size() > kSuffix.size() && name.ends_with(kSuffix)) names.emplace_back(name);
  }
  ::closedir(listing);
  // Sorted before the cut, so which names are left out does not depend on the order the directory
  // gives them.
  std::sort(names.begin(), names.end());
  if (names.size() > limits.files) {
    error = "more than " + std::to_string(limits.files) + " *.prom files; the last are left out";
    names.resize(limits.files);
  }
  return names;
}

// One file read and checked: its status, and its text in `text` when it may be parsed.
TextfileStatus open_textfile(int dir_fd, const std::string& name, const TextfileLimits& limits,
                             std::size_t& total, std::string& text) {
  TextfileStatus status;
  status.name = name;
  // Its name becomes a label value: it must be one exactly, uncut.
  if (name.size() > kLabelBytes || !text::well_formed_utf8(name)) {
    status.error = "its name is not UTF-8 of at most " + std::to_string(kLabelBytes) + " bytes";
    return status;
  }
  // Never through a link, and never waiting on a FIFO; what it is shows once it is open.
  const int fd =
      ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    status.error = errno == ELOOP ? "a symbolic link, which is not followed"
                                  : std::string("cannot be opened: ") + std::strerror(errno);
    return status;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    status.error = "not a regular file";
  } else {
    // Set before the size checks, so a file refused as too large still reports its time.
    status.mtime_seconds =
        static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    // `total` grows only by what was accepted. With 100 bytes for all files, 70 used and 50
    // allowed per file, the limit here is 30, and the message blames the shared allowance.
    const std::size_t left = limits.total_bytes - std::min(total, limits.total_bytes);
    const std::size_t limit = std::min(limits.file_bytes, left);
    const std::string too_large =
        limit < limits.file_bytes
            ? "beyond the " + std::to_string(limits.total_bytes) + " bytes of all files together"
            : "larger than " + std::to_string(limits.file_bytes) + " bytes";
    if (static_cast<std::uint64_t>(st.st_size) > limit)
      status.error = too_large;
    else if (!read_all(fd, limit, text))
      status.error = std::string("cannot be read: ") + std::strerror(errno);
    else if (text.size() > limit)
      status.error = too_large;  // it grew while it was read
    else
      total += text.size();
  }
  ::close(fd);
  // The buffer is shared by all files: a refused one leaves no partial text in it.
  if (!status.error.empty()) text.clear();
  return status;
}

}  // namespace

// Changes nothing in the merge: returns the reason for a refusal, or an empty string, and appends
// the family's series keys to `series` for add() to record once the whole file has passed.
std::string TextMerge::conflict(const TextFamily& family, std::vector<std::string>& series) const {
  const std::vector<std::string> names = names_of(family);
  for (const std::string& name : names) {
    if (taken_(name)) return name + " is a metric of halvix's own";
  }
  // Two files may share a family if they agree on its type; their samples are then joined.
  if (const auto in = index_.find(family.name); in != index_.end()) {
    const Family& theirs = families_[in->second];
    if (theirs.family.type != family.type)
      return "the family " + family.name + " is a " + theirs.family.type + " in " + theirs.file;
  }
  // A name belongs to one family: if an earlier file's family h has samples named h_sum, a later
  // family called h_sum is refused.
  for (const std::string& name : names) {
    const auto owner = owners_.find(name);
    if (owner != owners_.end() && owner->second != family.name) {
      const Family& theirs = families_[index_.at(owner->second)];
      return name + " is a series of the family " + theirs.family.name + " in " + theirs.file;
    }
  }
  for (const TextSample& sample : family.samples) {
    std::string key = series_key(sample);
    if (series_.count(key) != 0)
      return "a second sample of " + sample.name + ", which another file has";
    series.push_back(std::move(key));
  }
  return {};
}

// All checks come before the first change, so a refused file leaves no trace.
std::string TextMerge::add(std::string_view file, ParsedText parsed) {
  std::vector<std::string> series;
  for (const TextFamily& family : parsed.families) {
    if (std::string why = conflict(family, series); !why.empty()) return why;
  }
  // Subtracting the smaller of the two keeps the unsigned difference from wrapping.
  if (series.size() > most_series_ - std::min(most_series_, series_.size()))
    return "beyond the " + std::to_string(most_series_) + " series of all files together";
  for (TextFamily& family : parsed.families) {
    // Names are recorded while the family is still whole; it may be moved from just below.
    for (std::string& name : names_of(family)) owners_.try_emplace(std::move(name), family.name);
    // The index holds positions, which stay valid as `families_` grows.
    const auto [in, added] = index_.try_emplace(family.name, families_.size());
    if (added) {
      families_.push_back({std::move(family), std::string(file)});
      continue;
    }
    TextFamily& theirs = families_[in->second].family;
    theirs.samples.insert(theirs.samples.end(), std::make_move_iterator(family.samples.begin()),
                          std::make_move_iterator(family.samples.end()));
    // The earliest help text stays; a later file only fills a gap.
    if (!theirs.help) theirs.help = std::move(family.help);
  }
  series_.insert(std::make_move_iterator(series.begin()), std::make_move_iterator(series.end()));
  return {};
}

std::string TextMerge::text() const {
  std::string out;
  for (const auto& [family, file] : families_) {
    // A family without samples gets no HELP or TYPE lines either.
    if (family.samples.empty()) continue;
    out += "# HELP " + family.name + ' ';
    if (family.help)
      out += *family.help;
    else
      append_help_text(out, "Read from " + file + " in the textfile directory.");
    out += "\n# TYPE " + family.name + ' ' + family.type + '\n';
    for (const TextSample& sample : family.samples) {
      out += sample.name;
      // Opens the braces before the first label, then becomes a comma; a sample without labels
      // gets no braces.
      char separator = '{';
      for (const auto& [name, value] : sample.labels) {
        out += separator;
        out += name + "=\"" + value + '"';
        separator = ',';
      }
      if (!sample.labels.empty()) out += '}';
      out += ' ';
      append_value(out, sample.value);
      out += '\n';
    }
  }
  return out;
}

// A listing cut short by a limit counts as a failure too, though the files that were taken are
// still merged.
bool Textfiles::failed() const {
  return !error.empty() || std::any_of(files.begin(), files.end(),
                                       [](const TextfileStatus& f) { return !f.error.empty(); });
}

Textfiles read_textfiles(const std::string& directory, const TextfileLimits& limits,
                         const std::function<bool(std::string_view)>& taken) {
  Textfiles out;
  // Files are opened relative to this descriptor, so all come from the same directory even if its
  // path is replaced meanwhile.
  const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    out.error = std::string("cannot open the directory: ") + std::strerror(errno);
    return out;
  }
  TextMerge merge(taken, limits.series);
  std::size_t total = 0;
  std::string text;
  for (const std::string& name : prom_names(dir_fd, limits, out.error)) {
    TextfileStatus status = open_textfile(dir_fd, name, limits, total, text);
    if (status.error.empty()) {
      ParsedText parsed = parse_exposition(text, limits.line_bytes);
      // A file that does not parse never reaches the merge. One refused by either has still used
      // its bytes of `total`.
      status.error = parsed.error.empty() ? merge.add(name, std::move(parsed)) : parsed.error;
    }
    out.files.push_back(std::move(status));
  }
  ::close(dir_fd);
  out.text = merge.text();
  return out;
}

}  // namespace halvix::exporter
