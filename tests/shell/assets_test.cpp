// The asset lookup and the embedded bytes, against a small site embedded by the real tool.
#include <gtest/gtest.h>

#include "embedded_files.hpp"
#include "shell/assets.hpp"
#include "shell/content_type.hpp"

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

TEST(EmbeddedAssets, CorruptStreamIsReportedNotServed) {
  const Asset good = *find_asset(test::site_assets(), "/index.html");
  std::string broken(reinterpret_cast<const char*>(good.data), good.size);
  broken[broken.size() / 2] ^= 0x55;
  const Asset corrupt{good.path, good.content_type, good.raw_size,
                      reinterpret_cast<const unsigned char*>(broken.data()), broken.size()};
  Asset wrong_size = good;
  wrong_size.raw_size = good.raw_size + 1;
  EXPECT_EQ(decompress(wrong_size), std::nullopt);
  const auto result = decompress(corrupt);
  EXPECT_TRUE(!result || *result != *decompress(good));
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
