// The textfile directory (--textfile-directory): figures that other programs (a timer that checks
// the disks' health, the package manager's hooks) write as *.prom files in the text exposition
// format, read at each scrape and served beside the endpoint's own. Each file is checked whole
// and left out whole when anything in it is wrong, so a half-written or hostile file never breaks
// the scrape; a family named as one of ours is such a fault. The directory is read within bounds
// (entries, files, bytes, line length), and nothing outside it is opened: each file by its name
// relative to the directory, never through a symbolic link, regular files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace halvix::exporter {

struct TextfileLimits {
  std::size_t entries = 4096;  // directory entries looked at, *.prom or not
  std::size_t files = 256;     // *.prom files read, the first by name
  std::size_t file_bytes = 1 << 20;
  std::size_t total_bytes = 2 << 20;  // all files together
  std::size_t line_bytes = 16 << 10;
  // Series of all files together: what each costs in memory and text is many times its bytes.
  std::size_t series = 50000;
};

// One sample as read: label values stay escaped as the format writes them, which is the one
// spelling a value has.
struct TextSample {
  std::string name;
  std::vector<std::pair<std::string, std::string>> labels;
  double value = 0;
};

struct TextFamily {
  std::string name;
  std::string type = "untyped";     // counter, gauge, histogram, summary or untyped
  std::optional<std::string> help;  // escaped as written
  std::vector<TextSample> samples;
};

struct ParsedText {
  std::vector<TextFamily> families;
  std::string error;  // "line N: why"; empty when the whole text is well formed
};

// The text exposition format 0.0.4, checked strictly: every line ends with a line feed, a family's
// lines are together with its TYPE before its samples, names and escapes as the format has them,
// histogram buckets with `le` and summary quantiles with `quantile`, no series twice, and no
// timestamps (a file's figures are as of its writing; its mtime says when). `line_bytes` bounds
// each line.
ParsedText parse_exposition(std::string_view text, std::size_t line_bytes);
// What names a series: its name and its labels in name order.
std::string series_key(const TextSample& sample);

// Families of several texts merged into one exposition: a family of two files keeps the first
// one's HELP and must have one type; a series may come once. `taken` tells the names that the
// endpoint serves itself.
class TextMerge {
 public:
  explicit TextMerge(std::function<bool(std::string_view)> taken, std::size_t series = SIZE_MAX)
      : taken_(std::move(taken)), most_series_(series) {}
  // Adds the file's families, or none of them: the reason when it conflicts with what is in, or
  // would take the series beyond the most.
  std::string add(std::string_view file, ParsedText parsed);
  // HELP and TYPE lines before each family's samples; families without samples left out.
  std::string text() const;

 private:
  struct Family {
    TextFamily family;
    std::string file;  // the first that has it, for the HELP it lacks
  };
  std::string conflict(const TextFamily& family, std::vector<std::string>& series) const;

  // Maps, not scans: a directory may hold hundreds of thousands of families.
  std::function<bool(std::string_view)> taken_;
  std::size_t most_series_;
  std::vector<Family> families_;
  std::unordered_map<std::string, std::size_t> index_;   // family by name
  std::unordered_map<std::string, std::string> owners_;  // a series name's family
  std::unordered_set<std::string> series_;               // every series in, by series_key()
};

struct TextfileStatus {
  std::string name;
  std::optional<double> mtime_seconds;  // for a regular file that could be opened
  std::string error;                    // why it is left out; empty when it is served
};

struct Textfiles {
  std::vector<TextfileStatus> files;  // the *.prom files, by name
  std::string text;                   // their families, merged
  std::string error;                  // what kept the directory from being read in full
  bool failed() const;                // the directory, or any file
};

Textfiles read_textfiles(const std::string& directory, const TextfileLimits& limits,
                         const std::function<bool(std::string_view)>& taken);

}  // namespace halvix::exporter
