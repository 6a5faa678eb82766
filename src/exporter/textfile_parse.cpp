// The text exposition format as the textfile directory's files must write it.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "exporter/textfile.hpp"
#include "text/utf8.hpp"

namespace halvix::exporter {

namespace {

// Checks a text one line at a time and collects its families, stopping at the first line with
// something wrong and then returning that reason without families. parse_exposition() cuts the
// lines and hands them in order to one Parser, which sends them on to comment() or sample(). Both
// find their family through declared(), sample() by way of family_of(). The order of lines
// matters: the parser remembers which family is current, and a family that another has followed
// cannot be taken up again. The small helpers above the parser take names and tokens off the front
// of a view, so the caller's view is what remains to be read.
bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  return s;
}

bool name_start(char c, bool colon) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (colon && c == ':');
}
bool name_char(char c, bool colon) { return name_start(c, colon) || (c >= '0' && c <= '9'); }

// The name at the start of `s` (metric names may hold ':', label names not), taken off it.
std::string_view take_name(std::string_view& s, bool colon) {
  std::size_t n = 0;
  // When the first character may not start a name, nothing is taken and the result is empty;
  // callers test for that.
  if (!s.empty() && name_start(s[0], colon))
    while (n < s.size() && name_char(s[n], colon)) ++n;
  const std::string_view name = s.substr(0, n);
  s.remove_prefix(n);
  return name;
}

std::string_view take_token(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && !blank(s[n])) ++n;
  const std::string_view token = s.substr(0, n);
  s.remove_prefix(n);
  return token;
}

// Whether every backslash in `s` starts one of the escapes allowed: \\ and \n, and \" in quotes.
bool escapes_allowed(std::string_view s, bool quote) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') continue;
    if (i + 1 == s.size()) return false;
    // Steps over the escaped character too, so that the second backslash of a pair does not start
    // an escape of its own: in \\x the x is plain text.
    const char next = s[++i];
    if (next != '\\' && next != 'n' && !(quote && next == '"')) return false;
  }
  return true;
}

// Setting bit 0x20 folds the case of ASCII letters only, which is enough because one side is a
// lower-case word such as "inf".
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

// A sample value: a decimal number, NaN, or an infinity with or without its sign.
std::optional<double> parse_value(std::string_view s) {
  // Compared before a sign is taken off, so "-nan" and "+nan" are refused further down.
  if (equal_ignoring_case(s, "nan")) return std::numeric_limits<double>::quiet_NaN();
  bool negative = false;
  std::string_view digits = s;
  // The sign is taken off by hand because from_chars accepts no leading '+'.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (equal_ignoring_case(digits, "inf") || equal_ignoring_case(digits, "infinity"))
    return negative ? -HUGE_VAL : HUGE_VAL;
  // Without this test from_chars would take a second sign, as in "+-5", or spellings such as
  // "nan(1)".
  if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '.'))
    return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole token must be used up: "12abc" stops at the a and "0x1A" at the x, so both are
  // refused.
  if (end != digits.data() + digits.size() ||
      (ec != std::errc() && ec != std::errc::result_out_of_range))
    return std::nullopt;
  // Out of range: the infinity or the zero it rounds to.
  if (ec == std::errc::result_out_of_range)
    value = std::strtod(std::string(digits).c_str(), nullptr);
  return negative ? -value : value;
}

constexpr std::string_view kTypes[] = {"counter", "gauge", "histogram", "summary", "untyped"};

// The names of the series a family of this type may hold, besides its own.
std::vector<std::string> series_names(const TextFamily& f) {
  if (f.type == "histogram") return {f.name + "_bucket", f.name + "_sum", f.name + "_count"};
  if (f.type == "summary") return {f.name, f.name + "_sum", f.name + "_count"};
  return {f.name};
}

bool has_label(const TextSample& s, std::string_view name) {
  return std::any_of(s.labels.begin(), s.labels.end(),
                     [&](const auto& label) { return label.first == name; });
}

// Writes straight into the caller's ParsedText, which must outlive it. A line that fails may
// already have added a family or marked a name, so the parser is not to be used after a failure.
class Parser {
 public:
  explicit Parser(ParsedText& out) : out_(out) {}

  // The reason the line is wrong; empty when it is well formed.
  std::string line(std::string_view s);

 private:
  std::string comment(std::string_view s);
  std::string sample(std::string_view s);
  // Expects '{' at the front of `s` and on success leaves `s` just behind the matching '}'.
  std::string labels(std::string_view& s, TextSample& sample);
  // The family `name` to which a HELP or TYPE line applies, which must be the current one if it
  // came before; null with `why` set when it cannot be.
  TextFamily* declared(std::string_view name, std::string& why);
  TextFamily* family_of(const std::string& sample, std::string& why);

  ParsedText& out_;
  std::unordered_map<std::string, std::size_t> index_;  // family by name
  std::unordered_map<std::string, std::string> owner_;  // a series name's family
  std::unordered_set<std::string> typed_;               // families with a TYPE line
  std::unordered_set<std::string> series_;              // every series, by series_key()
  // Index of the family being read, SIZE_MAX before the first. An index rather than a pointer,
  // because families move when the vector grows.
  std::size_t current_ = SIZE_MAX;
};

// Finds or opens a family. The pointer it returns holds only until the next family is added.
TextFamily* Parser::declared(std::string_view name, std::string& why) {
  const std::string key(name);
  if (const auto it = index_.find(key); it != index_.end()) {
    if (it->second != current_) {
      why = "the lines of " + key + " are not together";
      return nullptr;
    }
    return &out_.families[it->second];
  }
  // After "# TYPE h histogram" the name h_sum belongs to h, so a HELP or TYPE line for h_sum is
  // refused here.
  if (const auto it = owner_.find(key); it != owner_.end()) {
    why = key + " is a series of the family " + it->second;
    return nullptr;
  }
  // Opening a family closes the one before: its later HELP, TYPE or sample lines are then "not
  // together".
  current_ = out_.families.size();
  index_.emplace(key, current_);
  out_.families.emplace_back();
  out_.families.back().name = key;
  return &out_.families.back();
}

std::string Parser::comment(std::string_view s) {
  s = skip_blanks(s.substr(1));
  const std::string_view keyword = take_token(s);
  if (keyword != "HELP" && keyword != "TYPE") return {};  // a comment of the writer's
  s = skip_blanks(s);
  const std::string_view name = take_name(s, true);
  // The name must be followed by a blank or the line's end; "# HELP a-b text" leaves "-b" behind
  // and is refused.
  if (name.empty() || (!s.empty() && !blank(s.front())))
    return "no metric name after # " + std::string(keyword);
  s = skip_blanks(s);
  std::string why;
  TextFamily* family = declared(name, why);
  if (family == nullptr) return why;
  if (keyword == "HELP") {
    // An empty HELP counts as given, so a second one is refused after it as well.
    if (family->help) return "a second HELP for " + family->name;
    if (!escapes_allowed(s, false) || !text::well_formed_utf8(s))
      return "the HELP text is not escaped UTF-8";
    family->help = std::string(s);
    return {};
  }
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  if (std::find(std::begin(kTypes), std::end(kTypes), s) == std::end(kTypes))
    return "the type '" + std::string(s) + "' is none of the format's";
  // typed_ is needed because the type is "untyped" by default, which would not show whether a TYPE
  // line had said so.
  if (!typed_.insert(family->name).second || !family->samples.empty())
    return "the TYPE of " + family->name + " after its samples or a TYPE before";
  family->type = std::string(s);
  for (const std::string& series : series_names(*family)) {
    // Catches the reverse order: x_count already stands as a family when "# TYPE x histogram"
    // would claim that name.
    if (series != family->name && index_.count(series) != 0)
      return series + " is a family of its own, and a series of " + family->name;
    owner_[series] = family->name;
  }
  return {};
}

// The current family is asked first, so that h_bucket goes to the histogram h instead of opening a
// family. A sample without HELP or TYPE opens an untyped family under its own name.
TextFamily* Parser::family_of(const std::string& sample, std::string& why) {
  if (current_ != SIZE_MAX) {
    TextFamily& f = out_.families[current_];
    const auto names = series_names(f);
    if (std::find(names.begin(), names.end(), sample) != names.end()) return &f;
  }
  // With h a histogram and g begun after it, a further h_sum is found here under h and refused. A
  // name that owns itself passes on to declared(), which makes the same check.
  if (const auto it = owner_.find(sample); it != owner_.end() && it->second != sample) {
    why = "the samples of " + it->second + " are not together";
    return nullptr;
  }
  TextFamily* f = declared(sample, why);
  if (f != nullptr) owner_[sample] = sample;
  return f;
}

std::string Parser::labels(std::string_view& s, TextSample& sample) {
  s.remove_prefix(1);  // '{'
  while (true) {
    s = skip_blanks(s);
    // Tested at the top of each round, so "{}" and a comma before the closing brace are both
    // accepted.
    if (!s.empty() && s.front() == '}') break;
    const std::string_view name = take_name(s, false);
    if (name.empty()) return "a label without a name";
    if (name.starts_with("__")) return "the label name " + std::string(name) + " is reserved";
    s = skip_blanks(s);
    if (s.empty() || s.front() != '=') return "no '=' after the label " + std::string(name);
    s = skip_blanks(s.substr(1));
    if (s.empty() || s.front() != '"') return "the value of " + std::string(name) + " is unquoted";
    // A backslash skips two characters, so an escaped quote does not end the value. In "a\"b" the
    // index goes 1, 2, 4, 5 and the value is the four characters between the outer quotes.
    std::size_t end = 1;
    while (end < s.size() && s[end] != '"') end += s[end] == '\\' ? 2 : 1;
    // A backslash as the last character carries the index one past the size, hence >= and not ==.
    if (end >= s.size()) return "the value of " + std::string(name) + " does not end";
    const std::string_view value = s.substr(1, end - 1);
    if (!escapes_allowed(value, true) || !text::well_formed_utf8(value))
      return "the value of " + std::string(name) + " is not escaped UTF-8";
    if (has_label(sample, name)) return "the label " + std::string(name) + " twice";
    sample.labels.emplace_back(name, value);
    s = skip_blanks(s.substr(end + 1));
    if (!s.empty() && s.front() == ',') {
      s.remove_prefix(1);
      continue;
    }
    if (s.empty() || s.front() != '}') return "no ',' or '}' after a label";
  }
  s.remove_prefix(1);
  return {};
}

std::string Parser::sample(std::string_view s) {
  TextSample sample;
  sample.name = std::string(take_name(s, true));
  if (sample.name.empty()) return "a sample without a metric name";
  s = skip_blanks(s);
  if (!s.empty() && s.front() == '{') {
    if (std::string why = labels(s, sample); !why.empty()) return why;
    s = skip_blanks(s);
  }
  const std::string_view value_text = take_token(s);
  const std::optional<double> value = parse_value(value_text);
  if (!value) return "the value '" + std::string(value_text) + "' is not a number";
  sample.value = *value;
  // Trailing blanks are fine; anything else behind the value is taken for a timestamp.
  if (!skip_blanks(s).empty()) return "a timestamp, which a textfile may not have";
  std::string why;
  TextFamily* family = family_of(sample.name, why);
  if (family == nullptr) return why;
  if (family->type == "histogram" && sample.name.ends_with("_bucket") && !has_label(sample, "le"))
    return "a bucket of " + family->name + " without le";
  if (family->type == "summary" && sample.name == family->name && !has_label(sample, "quantile"))
    return "a quantile of " + family->name + " without quantile";
  // The key ignores label order, so the same labels written in another order are still a repeat.
  // It must be built before the sample is moved away.
  if (!series_.insert(series_key(sample)).second) return "a second sample of " + sample.name;
  family->samples.push_back(std::move(sample));
  return {};
}

std::string Parser::line(std::string_view s) {
  // Both bytes are refused before the line is told apart, so in comments too. Without NUL in names
  // or values, the separator in series_key() stays unambiguous.
  if (s.find('\r') != std::string_view::npos) return "a carriage return (Windows line ends)";
  if (s.find('\0') != std::string_view::npos) return "a NUL byte";
  s = skip_blanks(s);
  // A blank line does not end the current family.
  if (s.empty()) return {};
  return s.front() == '#' ? comment(s) : sample(s);
}

}  // namespace

std::string series_key(const TextSample& sample) {
  // Sorts a copy, so the sample keeps its labels in the order written.
  auto labels = sample.labels;
  std::sort(labels.begin(), labels.end());
  std::string key = sample.name;
  for (const auto& [name, value] : labels) {
    // Appended as a character, since the literal "\0" would add nothing. The labels b="2",a="1"
    // give the name, NUL, a=1, NUL, b=2; the NUL keeps a label's end apart from text inside a
    // value.
    key += '\0';
    key += name;
    key += '=';
    key += value;  // escaped: no NUL, and the one spelling of the value
  }
  return key;
}

ParsedText parse_exposition(std::string_view text, std::size_t line_bytes) {
  ParsedText out;
  Parser parser(out);
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    // Drops the families gathered so far, so a caller gets either the whole text or an error.
    const auto fail = [&](const std::string& why) {
      out.families.clear();
      out.error = "line " + std::to_string(number) + ": " + why;
      return out;
    };
    // Without a line feed `end` is npos, so the remaining size counts instead. The limit leaves
    // out the line feed, and a line of exactly that length passes.
    if (std::min(end, text.size()) > line_bytes)
      return fail("longer than " + std::to_string(line_bytes) + " bytes");
    if (end == std::string_view::npos)
      return fail("it does not end (the file may be half written)");
    if (std::string why = parser.line(text.substr(0, end)); !why.empty()) return fail(why);
    // Takes the line feed along, so a text that ends with one leaves nothing and the loop stops.
    // An empty text gives no families and no error.
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace halvix::exporter
