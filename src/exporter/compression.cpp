/*
 * Decides whether a client takes gzip and makes the compressed text. accepts_gzip splits the
 * header at its commas, reads each coding's quality and lets gzip's own entry win over the
 * wildcard. gzip compresses a whole text in one call, and GzipCache keeps the last result beside
 * the text it was made from.
 */
#include "exporter/compression.hpp"

#include <zlib.h>

#include <cstdlib>
#include <new>

namespace halvix::exporter {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters only, so the comparison does not depend on the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The quality of one element's parameters ("q=0.5"); 1 when none is given, 0 when it is malformed,
// so that a client never gets an encoding it did not clearly ask for.
double quality(std::string_view parameters) {
  while (!parameters.empty()) {
    const std::size_t semicolon = parameters.find(';');
    const std::string_view parameter = trimmed(parameters.substr(0, semicolon));
    // Moves on before the parameter is examined, so that the continue below cannot loop on the
    // same one.
    parameters =
        semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
    if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') || parameter[1] != '=')
      continue;
    // strtod needs a terminating NUL, which a view into the header does not have.
    const std::string value(trimmed(parameter.substr(2)));
    char* end = nullptr;
    const double q = std::strtod(value.c_str(), &end);
    // The whole value must be a number from 0 to 1: "q=" has no digits, "q=0.5x" leaves an x and
    // "q=2" is out of range, so each gives 0.
    return end != value.c_str() && *end == '\0' && q >= 0 && q <= 1 ? q : 0;
  }
  return 1;
}

}  // namespace

bool accepts_gzip(const char* accept_encoding) {
  if (accept_encoding == nullptr) return false;
  std::string_view rest(accept_encoding);
  // "gzip;q=0, *" ends with 0 and 1 and is refused, since gzip's own entry counts; "br, *;q=0.1"
  // ends with -1 and 0.1 and is accepted. With neither listed the result is -1, which is refused
  // too.
  double gzip_quality = -1, any_quality = -1;  // -1: not listed
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view element = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const std::size_t semicolon = element.find(';');
    const std::string_view coding = trimmed(element.substr(0, semicolon));
    const double q =
        semicolon == std::string_view::npos ? 1 : quality(element.substr(semicolon + 1));
    if (equal_ignoring_case(coding, "gzip") || equal_ignoring_case(coding, "x-gzip"))
      gzip_quality = q;
    else if (coding == "*")
      any_quality = q;
  }
  // A coding named outright overrides the wildcard (RFC 9110, 12.5.3).
  return (gzip_quality >= 0 ? gzip_quality : any_quality) > 0;
}

std::string gzip(std::string_view text) {
  z_stream stream{};
  // 15 window bits plus 16: the gzip wrapper rather than zlib's own.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    throw std::bad_alloc();
  std::string out(deflateBound(&stream, text.size()), '\0');
  // zlib declares its input pointer without const by default; deflate only reads through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // The bound holds the whole stream, so a single call finishes it.
  const int result = deflate(&stream, Z_FINISH);
  // Cuts the string from the bound to the bytes really written. The result is tested only after
  // deflateEnd, so that zlib's state is freed before a throw.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::bad_alloc();
  return out;
}

std::shared_ptr<const std::string> GzipCache::of(const std::shared_ptr<const std::string>& text) {
  std::lock_guard lock(mutex_);
  // Compares pointers, not contents. Holding source_ keeps the old text alive, so a new text
  // cannot get its address and be taken for it.
  if (text != source_) {
    // Compressed before source_ is set: if gzip throws, the old pair stays intact and the next
    // call tries again.
    compressed_ = std::make_shared<const std::string>(gzip(*text));
    source_ = text;
  }
  return compressed_;
}

}  // namespace halvix::exporter
