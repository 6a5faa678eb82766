// The optional web configuration file of the endpoint (--web-config), in the format Prometheus'
// own exporters read, so that one file serves them all:
//
//   tls_server_config:
//     cert_file: server.crt      # relative paths are from the file's own folder
//     key_file: server.key
//   basic_auth_users:
//     prometheus: $2y$10$...     # bcrypt hashes only, never a password
//
// Anything the endpoint would not honour as written is refused with the reason, rather than
// served without the protection the file asks for.
#pragma once

#include <optional>

#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "exporter/listen_address.hpp"

namespace halvix::exporter {

// A user of basic authentication and the bcrypt hash of their password.
using BasicAuthUsers = std::vector<std::pair<std::string, std::string>>;

// The file's settings as written.
struct WebConfigFile {
  std::string cert_file;  // both or neither
  std::string key_file;
  BasicAuthUsers users;
};

// What the server needs: the certificate and key in PEM (empty without TLS) and the users.
struct WebConfig {
  std::string cert_pem;
  std::string key_pem;
  BasicAuthUsers users;
  bool tls() const { return !cert_pem.empty(); }
};

// The settings of the file's text; nothing, with the reason (and line) in `error`, when the text
// is malformed, names a setting this endpoint does not have, or holds a password that is not a
// bcrypt hash. Only the block style the format's examples use is read: no flow style, anchors,
// lists or several documents.
std::optional<WebConfigFile> parse_web_config(std::string_view text, std::string& error);

// The file read and parsed, with the certificate and key it names read too. Refused, with the
// reason in `error`: a file that cannot be read, is not a regular file, or that every user may
// write (whoever can write it decides who may scrape, or what certificate is shown).
std::optional<WebConfig> load_web_config(const std::string& path, std::string& error);

// Why the configuration must not serve on the address, or empty: passwords asked for without TLS
// would cross the network in the clear, so that is allowed on a loopback address only.
std::string refusal_on(const WebConfig& config, const ListenAddress& address);

}  // namespace halvix::exporter
