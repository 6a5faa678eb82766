// Checks that an embedded table holds exactly the files of a folder, byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/assets.hpp"

namespace halvix::test {

// Looks up each regular file under the folder in the table and compares the bytes, then compares
// the counts to catch entries that have no file.
inline void expect_table_matches_folder(shell::AssetTable table,
                                        const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // A file assets/a.js under the root gives "/assets/a.js", with forward slashes on every
    // platform.
    const std::string key = "/" + fs::relative(entry.path(), root).generic_string();
    const shell::Asset* asset = shell::find_asset(table, key);
    ASSERT_NE(asset, nullptr);
    // A lookup can answer with another path's asset, as "/" does with /index.html.
    ASSERT_EQ(asset->path, key);
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(shell::decompress(*asset), expected) << key;
  }
  EXPECT_EQ(table.size(), files);
}

}  // namespace halvix::test
