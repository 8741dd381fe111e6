/*
 * Checks the asset table built into the program: its keys, its script hashes and the way its
 * entries are served. Since the content follows the real page, expectations are recomputed from
 * the entries instead of being written out. The loops therefore also pass on an empty table.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "asset_packing.hpp"
#include "shell/assets/asset_server.hpp"
#include "common/brotli_decoder.hpp"

namespace {

using ventrel_lib::shell::AssetTable;

TEST(EmbeddedAssets, KeysAreUniqueSortedPageFilesOnly) {
    const auto& entries = AssetTable::embedded().entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string_view key = entries[i].key;
        EXPECT_TRUE(key.starts_with('/')) << key;
        EXPECT_FALSE(key.starts_with("/tests/") || key.starts_with("/node_modules/")) << key;
        if (i > 0) {
            // Strictly less covers two rules at once: the keys are sorted and no key appears
            // twice.
            EXPECT_LT(entries[i - 1].key, key);
        }
    }
}

TEST(EmbeddedAssets, HashListHasOneHashPerScriptOfItsDecompressedBytes) {
    const auto& table = AssetTable::embedded();
    std::vector<std::string> expected;
    for (const auto& entry : table.entries()) {
        if (!ventrel_tools::is_script_key(entry.key)) continue;
        auto bytes = ventrel_lib::decompress_brotli(entry.compressed);
        ASSERT_TRUE(bytes.ok()) << entry.key;
        expected.push_back(ventrel_tools::script_hash_source(*bytes).value());
    }
    // Neither side is sorted, so the hash list must also follow the order of the entries.
    EXPECT_EQ(std::vector<std::string>(table.script_hashes().begin(), table.script_hashes().end()), expected);
}

TEST(EmbeddedAssets, RootServesTheIndexPageWithItsPolicy) {
    // Skips only when the page folder has no index.html. Once the file exists there, its absence
    // from the table is a failure.
    if (!std::filesystem::exists(std::filesystem::path(VENTREL_PAGE_DIR) / "index.html")) {
        GTEST_SKIP() << "la page n'a pas encore de index.html";
    }
    ASSERT_TRUE(AssetTable::embedded().find("/index.html").has_value());
    auto response = ventrel_lib::shell::serve_asset("/");
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->content_type, "text/html");
    EXPECT_TRUE(response->content_security_policy.has_value());
}

TEST(EmbeddedAssets, EveryEntryIsServedUnderItsOwnKey) {
    for (const auto& entry : AssetTable::embedded().entries()) {
        auto response = ventrel_lib::shell::serve_asset(entry.key);
        ASSERT_TRUE(response.ok()) << entry.key << ": " << response.error();
        // This also exposes a wrong fallback: a script answered with the index page would carry a
        // policy that its key does not call for.
        EXPECT_EQ(response->content_security_policy.has_value(), entry.key.ends_with(".html")) << entry.key;
    }
}

}  // namespace
