/*
 * Turns a small subset of YAML into the users and PEM texts the endpoint serves with, and refuses
 * the rest with a message. load_web_config reads the file through read_guarded and passes its text
 * to parse_web_config, where key_value and scalar split a line and a WebConfigReader, which
 * remembers the open section, stores it. The certificate and key are read by the same guarded path
 * and tried as a pair in GnuTLS. refusal_on is a separate step for the caller, because it needs
 * the listening address too.
 */
#include "exporter/web_config.hpp"

#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace halvix::exporter {

namespace {

// More than any certificate chain or list of users; a larger file is not one of these.
constexpr off_t kMaxFileBytes = 1 << 20;

// Checks the shape alone and does not judge the cost. The length is tested first, so the fixed
// positions read after it exist: 7 bytes of prefix such as $2y$10$, then 53 of salt and hash.
bool is_bcrypt_hash(std::string_view hash) {
  // $2a$, $2b$ or $2y$, a two-digit cost, then 22 characters of salt and 31 of hash.
  if (hash.size() != 60 || hash.substr(0, 2) != "$2" || hash[3] != '$' || hash[6] != '$')
    return false;
  if (hash[2] != 'a' && hash[2] != 'b' && hash[2] != 'y') return false;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(hash[4]) || !digit(hash[5])) return false;
  for (const char c : hash.substr(7)) {
    const bool base64 =
        c == '.' || c == '/' || digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!base64) return false;
  }
  return true;
}

// One scalar: plain (up to a comment), or in single or double quotes. False when malformed.
bool scalar(std::string_view text, std::string& value) {
  // Clearing first makes a missing value, or a bare comment, succeed with an empty string; callers
  // that need a value test for that themselves.
  value.clear();
  if (text.empty() || text[0] == '#') return true;
  if (text[0] == '\'' || text[0] == '"') {
    const char quote = text[0];
    std::size_t i = 1;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c == quote) {
        // In single quotes a doubled quote stands for one: 'it''s' gives it's.
        if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
          value += '\'';
          ++i;
          continue;
        }
        break;
      }
      if (quote == '"' && c == '\\') {
        // Only the escapes a path or name may need; the others are refused, not guessed at.
        if (i + 1 >= text.size() || (text[i + 1] != '"' && text[i + 1] != '\\')) return false;
        value += text[++i];
        continue;
      }
      value += c;
    }
    if (i >= text.size()) return false;  // unterminated
    // After the closing quote, spaces and a comment may follow; 'a' b is refused, not shortened to
    // a.
    std::string_view rest = text.substr(i + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    return rest.empty() || rest.front() == '#';
  }
  // A plain scalar ends at " #"; flow style and the other indicators are not read.
  if (std::strchr("[]{}&*!|>%@`,", text[0]) != nullptr) return false;
  // A '#' with no space before it belongs to the value: a#b #c gives a#b. Without a comment, npos
  // makes substr take the whole text.
  const std::size_t comment = text.find(" #");
  std::string_view plain = text.substr(0, comment);
  while (!plain.empty() && plain.back() == ' ') plain.remove_suffix(1);
  value = plain;
  return true;
}

// A line split into its parts: number counts from 1 and serves the messages, indent counts leading
// spaces.
struct Line {
  std::size_t number;
  std::size_t indent;
  std::string key;
  std::string value;
};

// "key: value" or "key:" on one line; false when it is neither.
bool key_value(std::string_view text, Line& line) {
  // The first ": " separates key from value, so later ones stay in the value. It is found even
  // inside quotes: a quoted key "a: b" is cut after a and then refused as unterminated.
  std::size_t colon = text.find(": ");
  if (colon == std::string_view::npos && !text.empty() && text.back() == ':')
    colon = text.size() - 1;
  if (colon == std::string_view::npos) return false;
  std::string_view rest = text.substr(colon + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return scalar(text.substr(0, colon), line.key) && !line.key.empty() && scalar(rest, line.value);
}

std::string at(std::size_t number) { return "line " + std::to_string(number) + ": "; }

}  // namespace

namespace {

// The file read so far, line by line; each step answers the error of its line, empty when the
// line is taken.
struct WebConfigReader {
  WebConfigFile file;
  std::string section;
  bool tls_seen = false, users_seen = false;
  // Zero until the section's first setting fixes it; settings are indented by at least one space,
  // so zero is free to mean unset.
  std::size_t section_indent = 0;

  std::string section_line(const Line& line) {
    if (!line.value.empty())
      return "'" + line.key + "' must be followed by its settings on the lines below";
    if (line.key != "tls_server_config" && line.key != "basic_auth_users")
      return "unknown setting '" + line.key +
             "' (only tls_server_config and basic_auth_users are read)";
    // Each section has its own flag because `section` remembers just the latest: a second
    // tls_server_config after basic_auth_users must still be caught.
    bool& seen = line.key == "tls_server_config" ? tls_seen : users_seen;
    if (seen) return "'" + line.key + "' appears twice";
    seen = true;
    section = line.key;
    section_indent = 0;
    return {};
  }

  std::string tls_line(const Line& line) {
    std::string* target = line.key == "cert_file"  ? &file.cert_file
                          : line.key == "key_file" ? &file.key_file
                                                   : nullptr;
    if (target == nullptr)
      return "unknown TLS setting '" + line.key + "' (only cert_file and key_file are read)";
    // load_web_config looks at the first character of a file name, so an empty one must not get
    // through.
    if (line.value.empty()) return "'" + line.key + "' names no file";
    *target = line.value;
    return {};
  }

  std::string user_line(const Line& line) {
    // Basic authentication sends name and password joined by a colon and split at the first one,
    // so such a name could not be matched.
    if (line.key.find(':') != std::string::npos) return "a user name cannot hold ':'";
    for (const auto& [name, hash] : file.users) {
      if (name == line.key) return "user '" + line.key + "' appears twice";
    }
    // The value itself is never repeated in a message: it may be a password.
    if (!is_bcrypt_hash(line.value))
      return "the password of user '" + line.key +
             "' is not a bcrypt hash ($2y$... of 60 characters); store the hash, never the "
             "password";
    file.users.emplace_back(line.key, line.value);
    return {};
  }

  std::string setting_line(const Line& line) {
    // The first setting decides the section's indentation: after one of 2 spaces, a line with 4 is
    // refused. So is an indented line before any section heading.
    if (section.empty() || (section_indent != 0 && line.indent != section_indent))
      return "unexpected indentation";
    section_indent = line.indent;
    return section == "tls_server_config" ? tls_line(line) : user_line(line);
  }
};

}  // namespace

// Stops at the first line that is refused and drops what was gathered. An empty text is accepted
// and gives an empty configuration.
std::optional<WebConfigFile> parse_web_config(std::string_view text, std::string& error) {
  WebConfigReader reader;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    // The missing last newline needs its own case: npos + 1 wraps to 0, which would hand back the
    // same text and loop for ever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    // With CRLF line ends the '\r' would otherwise become part of an unquoted value.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::size_t indent = 0;
    while (indent < raw.size() && raw[indent] == ' ') ++indent;
    const std::string_view content = raw.substr(indent);
    if (content.empty() || content.front() == '#') continue;
    if (content.front() == '\t') {
      error = at(number) + "a tab in the indentation";
      return std::nullopt;
    }
    // A document marker is accepted before the first section; a later one reaches key_value, which
    // refuses it for having no colon.
    if (content == "---" && indent == 0 && reader.section.empty() && !reader.tls_seen &&
        !reader.users_seen)
      continue;
    Line line{number, indent, {}, {}};
    if (!key_value(content, line)) {
      error = at(number) + "not a 'key: value' line of this file's format";
      return std::nullopt;
    }
    const std::string why = indent == 0 ? reader.section_line(line) : reader.setting_line(line);
    if (!why.empty()) {
      error = at(number) + why;
      return std::nullopt;
    }
  }
  // Judged after the last line, since the two names may come in either order.
  if (reader.tls_seen && (reader.file.cert_file.empty() || reader.file.key_file.empty())) {
    error = "tls_server_config needs both cert_file and key_file";
    return std::nullopt;
  }
  return reader.file;
}

namespace {

// The whole of a regular file that not every user may write; false with the reason.
bool read_guarded(const std::string& path, std::string& text, std::string& error) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging before the type check can
  // refuse it; O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // The checks ask the open descriptor, not the path, so they judge the very file that is read
  // below even if the path is replaced meanwhile.
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) {
    error = path + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    ok = false;
  } else if ((st.st_mode & S_IWOTH) != 0) {
    error = path + ": every user may write it; allow only its owner (chmod o-w)";
    ok = false;
  } else if (st.st_size > kMaxFileBytes) {
    error = path + ": larger than 1 MiB";
    ok = false;
  }
  text.clear();
  while (ok) {
    char buffer[8192];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = path + ": " + std::strerror(errno);
      ok = false;
    } else if (got == 0) {
      break;
    } else {
      text.append(buffer, static_cast<std::size_t>(got));
      // Counted again while reading, because a file may grow after fstat and some, as under /proc,
      // report a size of 0.
      if (text.size() > static_cast<std::size_t>(kMaxFileBytes)) {
        error = path + ": larger than 1 MiB";
        ok = false;
      }
    }
  }
  ::close(fd);
  return ok;
}

// Empty when GnuTLS, which libmicrohttpd serves TLS with, takes the pair; else its reason. Checked
// here so that a wrong file is named at the start, not left to a server that merely fails.
std::string refusal_of(const std::string& cert_pem, const std::string& key_pem) {
  gnutls_certificate_credentials_t credentials = nullptr;
  if (gnutls_certificate_allocate_credentials(&credentials) != GNUTLS_E_SUCCESS)
    return "out of memory";
  // The datum borrows the string's bytes and has a mutable pointer, hence the cast. The size fits
  // in unsigned because read_guarded stops at 1 MiB.
  const gnutls_datum_t cert{reinterpret_cast<unsigned char*>(const_cast<char*>(cert_pem.data())),
                            static_cast<unsigned>(cert_pem.size())};
  const gnutls_datum_t key{reinterpret_cast<unsigned char*>(const_cast<char*>(key_pem.data())),
                           static_cast<unsigned>(key_pem.size())};
  const int result = gnutls_certificate_set_x509_key_mem2(credentials, &cert, &key,
                                                          GNUTLS_X509_FMT_PEM, nullptr, 0);
  gnutls_certificate_free_credentials(credentials);
  // GnuTLS reports errors as negative numbers, and its messages are static strings, so the text
  // outlives the credentials freed above.
  return result < 0 ? gnutls_strerror(result) : "";
}

}  // namespace

std::optional<WebConfig> load_web_config(const std::string& path, std::string& error) {
  std::string text;
  if (!read_guarded(path, text, error)) return std::nullopt;
  std::string why;
  const auto file = parse_web_config(text, why);
  if (!file) {
    error = path + ": " + why;
    return std::nullopt;
  }
  WebConfig config;
  config.users = file->users;
  // The parser refuses half a pair, so an empty cert_file means no TLS section; the PEM texts then
  // stay empty and tls() is false.
  if (!file->cert_file.empty()) {
    // Relative to the configuration's own folder, as the file's other readers take them.
    const std::size_t slash = path.rfind('/');
    // The slash is kept: /etc/web.yml gives /etc/. A bare web.yml gives an empty folder, which
    // leaves names relative to the working directory.
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const auto resolve = [&](const std::string& name) {
      return name.front() == '/' ? name : folder + name;
    };
    if (!read_guarded(resolve(file->cert_file), config.cert_pem, why) ||
        !read_guarded(resolve(file->key_file), config.key_pem, why)) {
      error = path + ": " + why;
      return std::nullopt;
    }
    if (const std::string why = refusal_of(config.cert_pem, config.key_pem); !why.empty()) {
      error = path + ": the certificate " + file->cert_file + " and key " + file->key_file +
              " cannot serve TLS: " + why;
      return std::nullopt;
    }
  }
  return config;
}

std::string refusal_on(const WebConfig& config, const ListenAddress& address) {
  if (config.users.empty() || config.tls()) return "";
  // Stays false for a wildcard address and for other address families, which are therefore
  // refused.
  bool loopback = false;
  if (address.family() == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address.get());
    loopback = (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  } else if (address.family() == AF_INET6) {
    loopback =
        IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(address.get())->sin6_addr);
  }
  if (loopback) return "";
  return "basic_auth_users without tls_server_config would let passwords cross the network in "
         "the clear on " +
         format_address(address.get()) + "; add tls_server_config, or listen on loopback";
}

}  // namespace halvix::exporter
