// The asset lookup, the embedded bytes and the answers served from them, against a small site
// embedded by the real tool.
#include <gtest/gtest.h>

#include "embedded_files.hpp"
#include "shell/assets.hpp"
#include "shell/content_type.hpp"
#include "shell/origin.hpp"
#include "shell/serve.hpp"

namespace halvix::test {
shell::AssetTable site_assets();
}

namespace halvix::shell {
namespace {

std::string served_path(std::string_view request) {
  const Asset* asset = find_asset(test::site_assets(), request);
  return asset ? std::string(asset->path) : "<none>";
}

TEST(AssetLookup, FollowsTheCandidateOrder) {
  const struct {
    const char* request;
    const char* served;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/app-Xy12.js", "/assets/app-Xy12.js"},
      {"/assets/app-Xy12.js/", "/assets/app-Xy12.js"},  // one trailing slash is dropped
      {"/assets/app-Xy12.js//", "/index.html"},         // only one
      {"assets/app-Xy12.js", "/assets/app-Xy12.js"},    // no leading slash
      {"/about", "/about.html"},                        // key + ".html"
      {"/docs", "/docs/index.html"},                    // key + "/index.html"
      {"/docs/", "/docs/index.html"},
      {"/missing.js", "/index.html"},          // not in the table: the document
      {"/ASSETS/app-Xy12.js", "/index.html"},  // letter case matters
      {"/Index.html", "/index.html"},
      {"/assets/a%20b.txt", "/assets/a b.txt"},  // percent-decoded
      {"/assets/app%2DXy12.js", "/assets/app-Xy12.js"},
      {"/assets/a%2", "/index.html"},             // broken escapes stay as they are
      {"/%2Fassets/app-Xy12.js", "/index.html"},  // only one leading "/" is removed
      {"/../assets/app-Xy12.js", "/index.html"},  // no path arithmetic: never leaves the table
      {"/assets/../index.html", "/index.html"},
      {"/assets/%2e%2e/about.html", "/index.html"},
      {"/assets/app-Xy12.js%00", "/index.html"},
      {"/assets/%ff%fe", "/index.html"},  // invalid UTF-8 is replaced, not refused
  };
  for (const auto& c : cases) {
    EXPECT_EQ(served_path(c.request), c.served) << "request " << c.request;
  }
}

TEST(AssetLookup, AnEmptyTableServesNothing) { EXPECT_EQ(find_asset({}, "/"), nullptr); }

TEST(PercentDecode, ReplacesInvalidUtf8AndKeepsMalformedEscapes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a%20b", "a b"},
      {"%C3%A9", "\xC3\xA9"},
      {"%ff", "\xEF\xBF\xBD"},
      {"%C3", "\xEF\xBF\xBD"},                                // truncated sequence
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is not UTF-8
      {"%E0%80%AF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"100%", "100%"},
      {"%zz%4", "%zz%4"},
      {"%41%42", "AB"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << "input " << c.in;
}

// Every embedded file decompresses to exactly the bytes on disk, whatever its kind.
TEST(EmbeddedAssets, ServedBytesAreTheSourceFiles) {
  test::expect_table_matches_folder(test::site_assets(), HALVIX_SITE_DIR);
  // The document keeps its CRLF line ends.
  EXPECT_NE(decompress(*find_asset(test::site_assets(), "/"))->find("</html>\r\n"),
            std::string::npos);
}

// The document with one byte of its stored stream flipped; `stream` holds the bytes.
Asset corrupt_document(std::string& stream) {
  const Asset good = *find_asset(test::site_assets(), "/index.html");
  stream.assign(reinterpret_cast<const char*>(good.data), good.size);
  stream[stream.size() / 2] ^= 0x55;
  return {good.path, good.content_type, good.raw_size,
          reinterpret_cast<const unsigned char*>(stream.data()), stream.size()};
}

TEST(EmbeddedAssets, CorruptStreamIsReportedNotServed) {
  const Asset good = *find_asset(test::site_assets(), "/index.html");
  std::string broken;
  const Asset corrupt = corrupt_document(broken);
  Asset wrong_size = good;
  wrong_size.raw_size = good.raw_size + 1;
  EXPECT_EQ(decompress(wrong_size), std::nullopt);
  const auto result = decompress(corrupt);
  EXPECT_TRUE(!result || *result != *decompress(good));
}

// Every address of our origin is answered from the table by its path, without the query and
// the fragment; every answer names our origin for CORS and carries its content type.
TEST(Serving, AnswersFromTheTableWithTheOriginHeader) {
  const std::string origin(kOrigin);
  const struct {
    std::string url;
    int status;
    std::string_view reason;
    std::string content_type;
    const char* file;  // the table's entry whose bytes are the body; null for the text below
    std::string body;
  } cases[] = {
      {origin, 200, "OK", "text/html", "/index.html", ""},
      {origin + "/", 200, "OK", "text/html", "/index.html", ""},
      {origin + "?from=start#top", 200, "OK", "text/html", "/index.html", ""},
      {origin + "/assets/app-Xy12.js?v=2#x", 200, "OK", "text/javascript", "/assets/app-Xy12.js",
       ""},
      {origin + "/assets/a%20b.txt", 200, "OK", "text/plain", "/assets/a b.txt", ""},
      {origin + "/docs/", 200, "OK", "text/html", "/docs/index.html", ""},
      {origin + "/no/such/page", 200, "OK", "text/html", "/index.html", ""},
      {origin + "/%zz", 200, "OK", "text/html", "/index.html", ""},  // a broken escape too
      {origin + ".evil/index.html", 404, "Not Found", "text/plain", nullptr, "not found"},
      {"https://example.com/index.html", 404, "Not Found", "text/plain", nullptr, "not found"},
  };
  for (const auto& c : cases) {
    const PageResponse response = serve(test::site_assets(), c.url);
    EXPECT_EQ(response.status, c.status) << c.url;
    EXPECT_EQ(response.reason, c.reason) << c.url;
    EXPECT_EQ(response.content_type, c.content_type) << c.url;
    const std::string body =
        c.file ? *decompress(*find_asset(test::site_assets(), c.file)) : c.body;
    EXPECT_EQ(response.body, body) << c.url;
    using Headers = std::vector<std::pair<std::string_view, std::string>>;
    EXPECT_EQ(response.headers(),
              (Headers{{"Content-Type", c.content_type}, {"Access-Control-Allow-Origin", origin}}))
        << c.url;
  }
}

TEST(Serving, AFileThatDoesNotDecodeIsAServerError) {
  std::string stream;
  const Asset table[] = {corrupt_document(stream)};
  const PageResponse response = serve(table, std::string(kOrigin) + "/");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.reason, "Internal Server Error");
  EXPECT_EQ(response.content_type, "text/plain");
  EXPECT_EQ(response.body, "corrupt embedded file");
  EXPECT_EQ(response.headers().back().second, std::string(kOrigin));
  // A table without the document has nothing to fall back on.
  EXPECT_EQ(serve({}, std::string(kOrigin) + "/").status, 404);
}

TEST(ContentTypes, ByExtensionAndPngByContent) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/app-Xy12.js", "text/javascript"},
      {"/assets/style-Ab34.css", "text/css"},
      {"/mark.svg", "image/svg+xml"},
      {"/assets/logo-Qw56.png", "image/png"},
      {"/assets/picture.dat", "image/png"},  // a PNG under another name
      {"/assets/a b.txt", "text/plain"},
  };
  for (const auto& c : cases) {
    const Asset* asset = find_asset(test::site_assets(), c.path);
    ASSERT_NE(asset, nullptr) << c.path;
    EXPECT_EQ(asset->content_type, c.type) << c.path;
  }
  const unsigned char not_png[] = {'x', 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_EQ(content_type_for("/x.png", not_png), "application/octet-stream");
  EXPECT_EQ(content_type_for("/APP.JS", {}), "text/javascript");
  EXPECT_EQ(content_type_for("/noext", {}), "application/octet-stream");
  EXPECT_EQ(content_type_for("/dir.js/file", {}), "application/octet-stream");
}

}  // namespace
}  // namespace halvix::shell
