// What the endpoint does for scrapers across machines: gzip on request, the web configuration
// file's settings and refusals, and basic authentication against bcrypt hashes.
#include <crypt.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exporter/basic_auth.hpp"
#include "exporter/compression.hpp"
#include "exporter/web_config.hpp"

namespace halvix::exporter {
namespace {

// Decodes with zlib directly, so that the tests do not check the exporter's compression against
// code of its own.
std::string gunzip(const std::string& data) {
  z_stream stream{};
  // 15 is the largest window zlib knows, so the window size of the data cannot be the reason for a
  // failure. Adding 16 makes it refuse a zlib or raw deflate stream.
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);  // the gzip wrapper only
  // zlib's next_in is not const by default, but inflate only reads through it, so the caller's
  // string stays as it is.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  int result = Z_OK;
  // Goes on while inflate makes progress. Data cut short ends the loop too: with no input left
  // inflate returns Z_BUF_ERROR, and the check for Z_STREAM_END below then fails.
  while (result == Z_OK) {
    char buffer[4096];
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    // avail_out is the room left over: with 96 of the 4096 bytes free, 4000 are appended.
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  EXPECT_EQ(result, Z_STREAM_END);
  EXPECT_EQ(stream.avail_in, 0u);  // nothing after the stream
  inflateEnd(&stream);
  return out;
}

TEST(Gzip, AcceptEncoding) {
  const struct {
    // Null means that the request has no such header, which counts as not asking for gzip, as the
    // empty one does.
    const char* header;
    bool gzip;
  } cases[] = {
      {nullptr, false},
      {"", false},
      {"gzip", true},
      {"GZip", true},
      {"x-gzip", true},
      {"identity", false},
      {"deflate, br", false},
      {"br;q=1.0, gzip;q=0.8, *;q=0.1", true},  // as Prometheus sends it
      {" deflate ,\tgzip ", true},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"gzip;q=0.001", true},
      {"gzip;Q=1", true},
      {"gzip;q=abc", false},  // malformed: not clearly asked for
      {"gzip;q=2", false},
      {"*", true},
      {"*;q=0", false},
      {"gzip;q=0, *", false},  // named outright, it overrides the wildcard
      {"*;q=0, gzip", true},
      {"gzipx, xgzip", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(accepts_gzip(c.header), c.gzip) << (c.header ? c.header : "(none)");
}

TEST(Gzip, DecodesToTheTextAndIsMadeOncePerText) {
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += "halvix_cpu_seconds_total{cpu=\"" + std::to_string(i) + "\"} 1\n";
  // The empty text is worth its place: its compressed form is not empty, but a whole gzip stream
  // that decodes to nothing.
  for (const std::string& plain : {std::string(), std::string("x"), text}) {
    const std::string compressed = gzip(plain);
    EXPECT_EQ(gunzip(compressed), plain);
  }
  EXPECT_LT(gzip(text).size(), text.size() / 5);

  GzipCache cache;
  const auto first = std::make_shared<const std::string>(text);
  const auto once = cache.of(first);
  // Compares the pointers and not the texts: a second request for the same published text must not
  // compress again.
  EXPECT_EQ(cache.of(first), once);  // the same text: the very same compressed text
  // The cache goes by the object and not by its contents. Since first and once are still held
  // here, neither address can be reused, and a different pointer really means a different text.
  const auto next = std::make_shared<const std::string>(text);  // equal, but published anew
  const auto again = cache.of(next);
  EXPECT_NE(again, once);
  EXPECT_EQ(gunzip(*again), text);
}

// A bcrypt hash of the password at the lowest cost, made here rather than committed.
std::string bcrypt(const std::string& password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // Cost 4 means 2^4 = 16 rounds, which keeps the tests fast. With no random bytes given, the
  // library draws the salt itself, so the hash differs from run to run and cannot be compared with
  // a fixed string.
  EXPECT_NE(crypt_gensalt_rn("$2b$", 4, nullptr, 0, setting, sizeof setting), nullptr);
  crypt_data data{};
  // The result points into data, which ends with this function; returning it as a std::string
  // makes the copy in time.
  const char* hash = crypt_rn(password.c_str(), setting, &data, sizeof data);
  EXPECT_NE(hash, nullptr);
  return hash ? hash : "";
}

// Used for its form only: the parser tests need something that looks like a bcrypt hash, and no
// password is checked against it. One character less, as in the row with substr(0, 59), and it is
// refused.
const std::string kHash = "$2y$10$Wj0nQ3kVFJ0gx1HAbIHUBeRk3Lq5N2y3c8QnV2X6pYvB9v6QhLZGa";

TEST(WebConfig, ReadsTheSettings) {
  const struct {
    const char* name;
    // Two layers of quoting meet here. In the file, '' inside single quotes is one quote, and a
    // doubled backslash inside double quotes is one backslash, so the key file is k\ey.
    std::string text;
    const char* cert;
    const char* key;
    std::size_t users;
  } cases[] = {
      {"empty", "", "", "", 0},
      {"comments only", "# nothing\n\n   # set\n", "", "", 0},
      {"both",
       "tls_server_config:\n  cert_file: a.crt\n  key_file: /etc/b.key\n"
       "basic_auth_users:\n  prometheus: " +
           kHash + "\n",
       "a.crt", "/etc/b.key", 1},
      {"quoted, commented, CRLF",
       "---\r\ntls_server_config:  # TLS\r\n    cert_file: 'my ''x''.crt'\r\n"
       "    key_file: \"k\\\\ey\"  # key\r\n",
       "my 'x'.crt", "k\\ey", 0},
      {"users only", "basic_auth_users:\n  a: " + kHash + "\n  'b c': \"" + kHash + "\"\n", "", "",
       2},
      {"empty section", "basic_auth_users:\n", "", "", 0},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto file = parse_web_config(c.text, error);
    ASSERT_TRUE(file) << c.name << ": " << error;
    EXPECT_EQ(file->cert_file, c.cert) << c.name;
    EXPECT_EQ(file->key_file, c.key) << c.name;
    EXPECT_EQ(file->users.size(), c.users) << c.name;
  }
}

TEST(WebConfig, RefusesWhatItWouldNotHonour) {
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {"basic_auth_users:\n  prometheus: secret\n",
       "line 2: the password of user 'prometheus' is not a bcrypt hash"},
      {"basic_auth_users:\n  p: $1$abc$defghijklmnopqrstuvwxy\n", "is not a bcrypt hash"},  // MD5
      {"basic_auth_users:\n  p: " + kHash.substr(0, 59) + "\n", "is not a bcrypt hash"},
      {"basic_auth_users:\n  p: " + kHash + "\n  p: " + kHash + "\n",
       "line 3: user 'p' appears twice"},
      {"basic_auth_users:\n  'a:b': " + kHash + "\n", "cannot hold ':'"},
      {"tls_server_config:\n  cert_file: a.crt\n", "needs both cert_file and key_file"},
      {"tls_server_config:\n  cert_file: a\n  key_file: b\n  client_auth_type: "
       "RequireAnyClientCert\n",
       "line 4: unknown TLS setting 'client_auth_type'"},
      {"tls_server_config:\n  cert_file:\n  key_file: b\n", "line 2: 'cert_file' names no file"},
      {"http_server_config:\n  http2: true\n", "line 1: unknown setting 'http_server_config'"},
      {"basic_auth_users: x\n", "line 1: 'basic_auth_users' must be followed by its settings"},
      {"basic_auth_users: {}\n", "line 1: not a 'key: value' line"},  // flow style
      {"tls_server_config: {cert_file: a, key_file: b}\n", "line 1: not a 'key: value' line"},
      {"basic_auth_users:\n  - p\n", "line 2: not a 'key: value' line"},
      {"basic_auth_users:\n\tp: " + kHash + "\n", "a tab in the indentation"},
      {"basic_auth_users:\n  a: " + kHash + "\n    b: " + kHash + "\n",
       "line 3: unexpected indentation"},
      {"  cert_file: a\n", "line 1: unexpected indentation"},
      {"tls_server_config:\n  cert_file: 'a\n  key_file: b\n", "line 2: not a 'key: value' line"},
      {"tls_server_config:\n  cert_file: \"a\\n\"\n  key_file: b\n", "line 2:"},
      {"tls_server_config:\n  cert_file: &x a\n  key_file: b\n", "line 2:"},
      {"basic_auth_users:\nbasic_auth_users:\n", "line 2: 'basic_auth_users' appears twice"},
      {"basic_auth_users\n", "line 1: not a 'key: value' line"},
  };
  for (const auto& c : cases) {
    // Made anew for each row, so that a message left by the row before cannot satisfy the check.
    std::string error;
    EXPECT_FALSE(parse_web_config(c.text, error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " gave: " << error;
    // A message never repeats what stands where a hash belongs.
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    // Skips the 7 characters of "$2y$10$" and looks for the 20 after them, so even a message that
    // quotes part of the hash is caught.
    EXPECT_EQ(error.find(kHash.substr(7, 20)), std::string::npos) << error;
  }
}

TEST(BasicAuth, ChecksAgainstTheHashes) {
  BasicAuth none({});
  EXPECT_FALSE(none.required());
  // One object serves all the rows, and their order matters: the repeated first row asks again
  // after a success, and the last one checks that the refusals in between did not spoil the right
  // password.
  BasicAuth auth({{"prometheus", bcrypt("right horse")}, {"other", bcrypt("battery")}});
  ASSERT_TRUE(auth.required());
  const struct {
    const char* user;
    // Holds its length, as the NUL row needs: 11 characters, the NUL and an x make 13. Hashing
    // reads a C string and would stop at the NUL, where the password is the right one.
    std::string password;
    bool accepted;
  } cases[] = {
      {"prometheus", "right horse", true},
      {"prometheus", "right horse", true},  // remembered, and still right
      {"prometheus", "right hors", false},
      {"prometheus", "right horse ", false},
      {"prometheus", std::string("right horse\0x", 13), false},  // no early end at a NUL
      {"prometheus", "battery", false},                          // another user's password
      {"other", "battery", true},
      {"Prometheus", "right horse", false},
      {"nobody", "right horse", false},
      {"", "", false},
      {"prometheus", "", false},
      {"prometheus", "right horse", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(auth.check(c.user, c.password), c.accepted) << c.user << " / " << c.password;
}

// The median time of `tries` checks of the password for the user.
double median_seconds(BasicAuth& auth, const char* user, const char* password, int tries) {
  std::vector<double> times;
  for (int i = 0; i < tries; ++i) {
    const auto start = std::chrono::steady_clock::now();
    // Only refusals are timed. A password once accepted may be remembered and answered faster,
    // which would spoil the comparison.
    EXPECT_FALSE(auth.check(user, password));
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  // With 9 tries this is the fifth smallest, so a few checks slowed by a busy machine do not move
  // it. tries must be at least 1.
  return times[times.size() / 2];
}

TEST(BasicAuth, AnUnknownUserTakesAsLongAsAWrongPassword) {
  // Users of different costs, the cheaper one first in the file and by name: an unknown user is
  // checked at the highest cost, so its refusal takes as long as the slowest wrong password.
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // 2^8 = 256 rounds against the 16 of the cheap user.
  ASSERT_NE(crypt_gensalt_rn("$2b$", 8, nullptr, 0, setting, sizeof setting), nullptr);
  crypt_data data{};
  const std::string costly = crypt_rn("slow horse", setting, &data, sizeof data);
  // If an unknown user were checked at the first user's cost, the ratio below would be near 1/16,
  // about 0.06, and fall under the lower bound of 0.5.
  BasicAuth auth({{"a-cheap", bcrypt("right horse")}, {"z-costly", costly}});
  const double wrong = median_seconds(auth, "z-costly", "wrong", 9);
  const double unknown = median_seconds(auth, "nobody", "wrong", 9);
  // The cheap user's cost is a sixteenth of the costly one's: far outside this band.
  EXPECT_GT(unknown / wrong, 0.5) << unknown << " s against " << wrong << " s";
  EXPECT_LT(unknown / wrong, 2.0) << unknown << " s against " << wrong << " s";
}

// Checks the answers and not the timing. The unequal pairs differ in the last byte, in the length
// and in the first byte, so a comparison that lost an early difference on its way to the end would
// show.
TEST(BasicAuth, EqualInConstantTime) {
  EXPECT_TRUE(equal_in_constant_time("", ""));
  EXPECT_TRUE(equal_in_constant_time("abc", "abc"));
  EXPECT_FALSE(equal_in_constant_time("abc", "abd"));
  EXPECT_FALSE(equal_in_constant_time("abc", "ab"));
  EXPECT_FALSE(equal_in_constant_time("bbc", "abc"));
}

}  // namespace
}  // namespace halvix::exporter
