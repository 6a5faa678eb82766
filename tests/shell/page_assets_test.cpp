// The page build as the shipped program embeds it.
#include <gtest/gtest.h>

#include <map>

#include "embedded_files.hpp"

namespace halvix::embedded {
shell::AssetTable page_assets();
}

namespace halvix::shell {
namespace {

TEST(PageAssets, EmbeddedBytesAreThePageBuild) {
  test::expect_table_matches_folder(embedded::page_assets(), HALVIX_PAGE_DIST_DIR);
}

TEST(PageAssets, DocumentScriptStylesheetLogosAndIcon) {
  std::map<std::string, int> kinds;
  for (const auto& asset : embedded::page_assets()) {
    ++kinds[std::string(asset.content_type)];
    if (asset.content_type == "image/svg+xml") {
      EXPECT_EQ(asset.path.rfind('/'), 0u) << asset.path << ": the icon sits at the root";
    }
  }
  EXPECT_EQ(kinds, (std::map<std::string, int>{{"text/html", 1},
                                               {"text/javascript", 1},
                                               {"text/css", 1},
                                               {"image/png", 2},
                                               {"image/svg+xml", 1}}));
  const Asset* document = find_asset(embedded::page_assets(), "/");
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->path, "/index.html");
  // Every file the document names is in the table under exactly that path.
  const auto html = *decompress(*document);
  for (const auto& asset : embedded::page_assets()) {
    if (asset.path == "/index.html" || asset.content_type == "image/png")
      continue;  // logos: named by the script
    EXPECT_NE(html.find("\"" + std::string(asset.path) + "\""), std::string::npos) << asset.path;
  }
}

}  // namespace
}  // namespace halvix::shell
