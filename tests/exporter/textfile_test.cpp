// The textfile directory: which texts are well formed, how the files' families merge, and what a
// hostile directory (links out of it, a FIFO, huge or many files) gets.
#include "exporter/textfile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace halvix::exporter {
namespace {

// The line limit that the format and merge tests hand to parse_exposition. The too-long row builds
// its label value from kLine bytes, so it follows a change of this number, but its expected
// message spells out 200 and has to be changed by hand.
constexpr std::size_t kLine = 200;

// Says of no metric name that it is already in use, so that a refusal in the tests that pass it
// comes from the text or the directory and not from a name clash.
bool never_taken(std::string_view) { return false; }

// The text a well-formed file is served as, alone; its parse error otherwise.
std::string served(std::string_view text) {
  const ParsedText parsed = parse_exposition(text, kLine);
  // The prefixes keep a refusal from passing for served text: when a row fails, the mismatch shows
  // the reason and whether parsing or merging gave it.
  if (!parsed.error.empty()) return "error: " + parsed.error;
  TextMerge merge(&never_taken);
  // The name matters: a family without a HELP line of its own gets one that names its file, and
  // the expected texts below say a.prom.
  const std::string why = merge.add("a.prom", parsed);
  return why.empty() ? merge.text() : "conflict: " + why;
}

// The expected texts are exact, so they also fix the normal form: blanks inside a sample go, as
// does a trailing comma (x_total { a = "1" , } 2 becomes x_total{a="1"} 2), numbers are written
// anew (1.50e3 becomes 1500, .5 becomes 0.5), HELP comes before TYPE even where the file has them
// the other way round, and families keep the order of the file.
TEST(TextfileFormat, WellFormedTextsAndHowTheyAreServed) {
  const struct {
    const char* name;
    std::string text;
    std::string served;
  } cases[] = {
      {"nothing", "", ""},
      {"a gauge with its HELP and labels",
       "# HELP apt_upgrades_pending Upgrades waiting.\n# TYPE apt_upgrades_pending gauge\n"
       "apt_upgrades_pending{origin=\"Debian\",arch=\"amd64\"} 3\n",
       "# HELP apt_upgrades_pending Upgrades waiting.\n# TYPE apt_upgrades_pending gauge\n"
       "apt_upgrades_pending{origin=\"Debian\",arch=\"amd64\"} 3\n"},
      {"without HELP or TYPE: untyped, with a HELP that names the file", "smart_ok 1\n",
       "# HELP smart_ok Read from a.prom in the textfile directory.\n# TYPE smart_ok untyped\n"
       "smart_ok 1\n"},
      {"blanks, comments, empty lines, a trailing comma",
       "# written by a timer\n\n  \t# TYPE x_total counter\nx_total 1\n#\n"
       "x_total { a = \"1\" , } 2 \n",
       "# HELP x_total Read from a.prom in the textfile directory.\n# TYPE x_total counter\n"
       "x_total 1\nx_total{a=\"1\"} 2\n"},
      {"escapes kept as written, values as numbers",
       "v{path=\"C:\\\\x\",say=\"\\\"hi\\\"\\n\"} +Inf\nw -inf\ny NaN\nz 1.50e3\nu .5\n",
       "# HELP v Read from a.prom in the textfile directory.\n# TYPE v untyped\n"
       "v{path=\"C:\\\\x\",say=\"\\\"hi\\\"\\n\"} +Inf\n"
       "# HELP w Read from a.prom in the textfile directory.\n# TYPE w untyped\nw -Inf\n"
       "# HELP y Read from a.prom in the textfile directory.\n# TYPE y untyped\ny NaN\n"
       "# HELP z Read from a.prom in the textfile directory.\n# TYPE z untyped\nz 1500\n"
       "# HELP u Read from a.prom in the textfile directory.\n# TYPE u untyped\nu 0.5\n"},
      {"a histogram and a summary with their series",
       "# TYPE d histogram\nd_bucket{le=\"1\"} 2\nd_bucket{le=\"+Inf\"} 3\nd_sum 4\nd_count 3\n"
       "# HELP q Latency.\n# TYPE q summary\nq{quantile=\"0.5\"} 1\nq_sum 2\nq_count 2\n",
       "# HELP d Read from a.prom in the textfile directory.\n# TYPE d histogram\n"
       "d_bucket{le=\"1\"} 2\nd_bucket{le=\"+Inf\"} 3\nd_sum 4\nd_count 3\n"
       "# HELP q Latency.\n# TYPE q summary\nq{quantile=\"0.5\"} 1\nq_sum 2\nq_count 2\n"},
      {"a HELP line after the TYPE, and a family with no samples left out",
       "# TYPE g gauge\n# HELP g Late help.\ng 1\n# HELP empty Nothing.\n",
       "# HELP g Late help.\n# TYPE g gauge\ng 1\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(served(c.text), c.served) << c.name;
}

TEST(TextfileFormat, AnythingWrongLeavesTheWholeTextOut) {
  const struct {
    const char* name;
    // A std::string and not a C string because of the NUL row: it is built with its length of 11,
    // so the bytes after the NUL reach the parser too.
    std::string text;
    std::string error;
  } cases[] = {
      {"the last line unended (half written)", "a 1\nb 2", "line 2: it does not end"},
      {"a line too long", "a 1\nlong{x=\"" + std::string(kLine, 'y') + "\"} 1\n",
       "line 2: longer than 200 bytes"},
      {"Windows line ends", "a 1\r\n", "line 1: a carriage return"},
      {"a NUL byte", std::string("a{x=\"\0\"} 1\n", 11), "line 1: a NUL byte"},
      {"a timestamp", "a 1 1700000000000\n", "line 1: a timestamp"},
      {"a value that is no number", "a one\n", "line 1: the value 'one' is not a number"},
      {"a hexadecimal value", "a 0x10\n", "not a number"},
      {"an exponent without digits", "a 1e\n", "not a number"},
      {"no value", "a\n", "not a number"},
      {"a name that starts with a digit", "1a 1\n", "line 1: a sample without a metric name"},
      {"an unquoted label value", "a{x=1} 1\n", "the value of x is unquoted"},
      {"a label value that does not end", "a{x=\"1} 1\n", "does not end"},
      {"an escape the format does not have", "a{x=\"\\t\"} 1\n", "not escaped UTF-8"},
      {"a label value that is not UTF-8", "a{x=\"\xff\"} 1\n", "not escaped UTF-8"},
      {"a HELP text that is not UTF-8", "# HELP a \xc3\n", "the HELP text is not escaped UTF-8"},
      {"a label twice", "a{x=\"1\",x=\"2\"} 1\n", "the label x twice"},
      {"a reserved label name", "a{__name__=\"b\"} 1\n", "reserved"},
      {"a label list that does not close", "a{x=\"1\" 1\n", "no ',' or '}'"},
      {"a series twice, its labels in another order",
       "a{x=\"1\",y=\"2\"} 1\na{y=\"2\",x=\"1\"} 2\n", "line 2: a second sample of a"},
      {"a type the format does not have", "# TYPE a meter\n", "the type 'meter'"},
      {"a TYPE after its samples", "a 1\n# TYPE a gauge\n", "line 2: the TYPE of a after"},
      {"a second TYPE", "# TYPE a untyped\n# TYPE a gauge\n", "line 2: the TYPE of a"},
      {"a second HELP", "# HELP a x\n# HELP a y\n", "line 2: a second HELP for a"},
      {"a family's lines apart", "a 1\nb 1\na{x=\"1\"} 2\n", "line 3: the lines of a are not"},
      {"a histogram's series apart", "# TYPE h histogram\nh_sum 1\nb 1\nh_count 1\n",
       "line 4: the samples of h are not together"},
      {"a histogram over a family of that name", "h_count 1\n# TYPE h histogram\n",
       "h_count is a family of its own"},
      {"a bucket without le", "# TYPE h histogram\nh_bucket 1\n", "a bucket of h without le"},
      {"a quantile without quantile", "# TYPE s summary\ns 1\n", "a quantile of s without"},
      {"a HELP without a name", "# HELP\n", "no metric name after # HELP"},
  };
  for (const auto& c : cases) {
    const ParsedText parsed = parse_exposition(c.text, kLine);
    // A text that is wrongly accepted fails here as well: its error is empty, and none of the
    // expected parts can be found in an empty string.
    EXPECT_NE(parsed.error.find(c.error), std::string::npos)
        << c.name << ": got '" << parsed.error << "'";
    // Families read before the faulty line must be gone too. In the first row a 1 is a good line,
    // yet the unended b 2 after it leaves nothing to serve.
    EXPECT_TRUE(parsed.families.empty()) << c.name;
  }
}

TEST(TextfileMerge, FilesJoinTheirFamiliesOrAreLeftOutWhole) {
  // Plays the part of the exporter's own metric names, with just one of them taken.
  const auto taken = [](std::string_view name) { return name == "halvix_load1"; };
  const struct {
    const char* name;
    std::vector<std::string> files;  // a.prom, b.prom, ...
    // One entry for each file, in the same order, empty where the file is accepted. The loop
    // indexes it by the file's number without a check, so a new row needs both lists equally long.
    std::vector<std::string> errors;
    std::string served;
  } cases[] = {
      {"one family from two files: the first one's HELP, the samples of both",
       {"# HELP n Disks.\n# TYPE n gauge\nn{d=\"sda\"} 1\n", "# TYPE n gauge\nn{d=\"sdb\"} 0\n"},
       {"", ""},
       "# HELP n Disks.\n# TYPE n gauge\nn{d=\"sda\"} 1\nn{d=\"sdb\"} 0\n"},
      {"one of ours: that file is out, every family of it",
       {"other 1\nhalvix_load1 9\n", "kept 1\n"},
       {"halvix_load1 is a metric of halvix's own", ""},
       "# HELP kept Read from b.prom in the textfile directory.\n# TYPE kept untyped\nkept 1\n"},
      {"one family with two types",
       {"# TYPE n gauge\nn 1\n", "# TYPE n counter\nn{x=\"1\"} 1\nm 2\n"},
       {"", "the family n is a gauge in a.prom"},
       "# HELP n Read from a.prom in the textfile directory.\n# TYPE n gauge\nn 1\n"},
      {"a series that another file has",
       {"n{x=\"1\"} 1\n", "n{x=\"2\"} 1\nn{x=\"1\"} 2\n"},
       {"", "a second sample of n, which another file has"},
       "# HELP n Read from a.prom in the textfile directory.\n# TYPE n untyped\nn{x=\"1\"} 1\n"},
      {"a series of another file's histogram",
       {"# TYPE h histogram\nh_count 1\n", "h_count 2\n"},
       {"", "h_count is a series of the family h in a.prom"},
       "# HELP h Read from a.prom in the textfile directory.\n# TYPE h histogram\nh_count 1\n"},
  };
  for (const auto& c : cases) {
    TextMerge merge(taken);
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const ParsedText parsed = parse_exposition(c.files[i], kLine);
      // Each file has to parse on its own, so that the errors compared below can come from the
      // merge alone.
      ASSERT_EQ(parsed.error, "") << c.name;
      // File 0 becomes a.prom and file 1 b.prom, the names that the expected errors and HELP lines
      // use.
      const std::string file = std::string(1, static_cast<char>('a' + i)) + ".prom";
      EXPECT_EQ(merge.add(file, parsed), c.errors[i]) << c.name << ", " << file;
    }
    // Compared after all the files are in, to show that a refused file leaves no trace: m 2 and
    // other 1 would be fine by themselves, but are missing because another line of their file
    // clashes. It also shows that the file accepted first keeps its samples when a later one
    // clashes with it.
    EXPECT_EQ(merge.text(), c.served) << c.name;
  }
}

// A directory of the test's own, removed at the end.
class Directory {
 public:
  Directory() {
    // mkdtemp replaces the six X's in place with letters that make the name unique, so it needs a
    // writable buffer and not a literal. Tests that run at the same time thus get different
    // directories.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "halvix-textfile-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  // remove_all deletes a symbolic link itself and not what it points to, so a directory with links
  // into another one can go first without emptying the other.
  ~Directory() { std::filesystem::remove_all(root_); }
  std::string path(const std::string& name = "") const { return (root_ / name).string(); }
  // Binary mode keeps line ends and odd bytes as given. The stream is a temporary that closes at
  // the end of the statement, so the file is complete on disk before a test reads the directory.
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(root_ / name, std::ios::binary) << text;
  }

 private:
  std::filesystem::path root_;
};

// The result points into read.files and is good only as long as that Textfiles lives unchanged. It
// is null when no file of that name was listed.
const TextfileStatus* status_of(const Textfiles& read, const std::string& name) {
  for (const TextfileStatus& f : read.files)
    if (f.name == name) return &f;
  return nullptr;
}

// Two outcomes are told apart. Entries that are not *.prom files (notes.txt, the bare .prom, the
// link named folder) do not show up at all, while a *.prom entry that cannot be used is listed
// with its reason and contributes nothing to the text.
TEST(TextfileDirectory, OnlyItsOwnRegularFilesAreRead) {
  Directory outside, dir;
  outside.write("secret.prom", "secret 1\n");  // well formed: only the link keeps it out
  dir.write("good.prom", "good 1\n");
  dir.write("notes.txt", "ignored 1\n");
  dir.write(".prom", "ignored 1\n");
  std::filesystem::create_symlink(outside.path("secret.prom"), dir.path("link.prom"));
  std::filesystem::create_symlink(outside.path(), dir.path("folder"));
  std::filesystem::create_directory(dir.path("sub.prom"));
  ASSERT_EQ(::mkfifo(dir.path("fifo.prom").c_str(), 0600), 0);  // a read would wait for ever
  dir.write("bad\xff.prom", "bad 1\n");
  // 6 + 2000 + 1 = 2007 bytes, about twice the limit of 1000 set below. The sample on its first
  // line must not be served from a file that is too large as a whole.
  dir.write("big.prom", "big 1\n" + std::string(2000, '#') + "\n");

  TextfileLimits limits;
  limits.file_bytes = 1000;
  const Textfiles read = read_textfiles(dir.path(), limits, &never_taken);
  const struct {
    const char* file;
    std::string error;
    // Whether a modification time is reported. Being refused does not decide it: big.prom is a
    // regular file and has one, whereas the FIFO, the link, the directory and the badly named file
    // have none.
    bool mtime;
  } expected[] = {
      {"bad\xff.prom", "its name is not UTF-8 of at most 128 bytes", false},
      {"big.prom", "larger than 1000 bytes", true},
      {"fifo.prom", "not a regular file", false},
      {"good.prom", "", true},
      {"link.prom", "a symbolic link, which is not followed", false},
      {"sub.prom", "not a regular file", false},
  };
  // Has to stop the test on a mismatch, since the loop below indexes expected by the position in
  // read.files. The rows are in name order, which is not the order in which the entries were made.
  ASSERT_EQ(read.files.size(), std::size(expected));
  for (std::size_t i = 0; i < read.files.size(); ++i) {
    EXPECT_EQ(read.files[i].name, expected[i].file);
    EXPECT_EQ(read.files[i].error, expected[i].error) << expected[i].file;
    EXPECT_EQ(read.files[i].mtime_seconds.has_value(), expected[i].mtime) << expected[i].file;
  }
  EXPECT_EQ(read.text,
            "# HELP good Read from good.prom in the textfile directory.\n# TYPE good untyped\n"
            "good 1\n");
  // The two go together: read.error speaks of the directory as a whole and stays empty here, but
  // files left out are enough for failed() to be true.
  EXPECT_TRUE(read.failed());
  EXPECT_EQ(read.error, "");
}

TEST(TextfileDirectory, BoundedAgainstAHostileDirectory) {
  Directory dir;
  // One digit in each name makes the order by name the order by number, and gives each file the
  // same size: "a0 1\n" is 5 bytes with one family and one series.
  for (int i = 0; i < 10; ++i)
    dir.write("f" + std::to_string(i) + ".prom", "a" + std::to_string(i) + " 1\n");
  // An eleventh entry that is no *.prom file. It may be among the three looked at when entries is
  // 3, which then leaves only two files.
  dir.write("other", "");
  const struct {
    const char* name;
    TextfileLimits limits;
    std::size_t files;  // at most, read in the listing's order when it stops early
    std::size_t served;
    std::string error;
  } cases[] = {
      {"within every bound", {}, 10, 10, ""},
      {"the first files by name", {.files = 4}, 4, 4, "more than 4 *.prom files"},
      {"the entries looked at", {.entries = 3}, 3, 3, "more than 3 entries"},
      // Each file is 5 bytes: two fit in 12, the third finds the room too small.
      {"all files' bytes together", {.total_bytes = 12}, 10, 2, ""},
      {"all files' series together", {.series = 3}, 10, 3, ""},
  };
  for (const auto& c : cases) {
    const Textfiles read = read_textfiles(dir.path(), c.limits, &never_taken);
    EXPECT_LE(read.files.size(), c.files) << c.name;
    std::size_t served = 0;
    for (const TextfileStatus& f : read.files) served += f.error.empty();
    // The smaller of the two, because a stop by entries may list fewer files than the row allows:
    // with two listed, two must be served and not three.
    EXPECT_EQ(served, std::min(c.served, read.files.size())) << c.name;
    // An empty expected error is found in every string, so this line says nothing for those rows.
    // For the row within every bound, the check of failed() below covers it.
    EXPECT_NE(read.error.find(c.error), std::string::npos) << c.name << ": " << read.error;
    // Either kind of loss counts as a failure. With 12 bytes in total the row expects no directory
    // error, but 2 of 10 files served still makes failed() true.
    EXPECT_EQ(read.failed(), !c.error.empty() || served < read.files.size()) << c.name;
  }
  // Four files from f0 to f3 show that the cut is made by name and not in whatever order the
  // directory hands out its entries.
  const Textfiles first = read_textfiles(dir.path(), {.files = 4}, &never_taken);
  EXPECT_EQ(first.files.back().name, "f3.prom");
  // f0 and f1 take 10 of the 12 bytes, and f2 would bring them to 15, so f2 is the first to be
  // refused, with a reason that speaks of the total and not of its own size.
  const Textfiles together = read_textfiles(dir.path(), {.total_bytes = 12}, &never_taken);
  ASSERT_NE(status_of(together, "f2.prom"), nullptr);
  EXPECT_NE(status_of(together, "f2.prom")->error.find("of all files together"), std::string::npos);
  // With one series in each file, f0 to f2 use up the three, and f3 is the first one beyond.
  const Textfiles counted = read_textfiles(dir.path(), {.series = 3}, &never_taken);
  EXPECT_EQ(status_of(counted, "f3.prom")->error, "beyond the 3 series of all files together");
}

// The failure comes back in the result: no files, an empty text and a reason, so a caller can go
// on serving its other metrics.
TEST(TextfileDirectory, OneThatCannotBeOpenedIsAnErrorNotAnEnd) {
  const Textfiles read = read_textfiles("/nonexistent/halvix-textfiles", {}, &never_taken);
  EXPECT_TRUE(read.files.empty());
  EXPECT_TRUE(read.failed());
  EXPECT_NE(read.error.find("cannot open the directory"), std::string::npos);
  EXPECT_EQ(read.text, "");
}

}  // namespace
}  // namespace halvix::exporter
