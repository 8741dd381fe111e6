/*
 * Builds an in-memory asset table from page files: every body is Brotli-compressed, and script
 * keys also get a hash source. The text goes into storage first, and the table is then built from
 * what was stored.
 */
#include "shell/assets/packed_table.hpp"

#include <gtest/gtest.h>

#include "asset_packing.hpp"

namespace ventrel_test {

using ventrel_lib::shell::AssetEntry;
using ventrel_lib::shell::AssetTable;

namespace {

AssetTable pack(const std::vector<PageFile>& files, std::deque<std::string>& storage) {
    std::vector<AssetEntry> entries;
    std::vector<std::string_view> hashes;
    for (const auto& file : files) {
        // The views taken here stay valid while later strings are added, because a deque never
        // moves its elements on emplace_back; a vector could.
        const std::string& key = storage.emplace_back(file.key);
        entries.push_back({key, storage.emplace_back(brotli(file.bytes))});
        if (!ventrel_tools::is_script_key(key)) continue;
        auto hash = ventrel_tools::script_hash_source(file.bytes);
        EXPECT_TRUE(hash.ok()) << key;
        if (hash) hashes.push_back(storage.emplace_back(std::move(hash).value()));
    }
    return AssetTable(std::move(entries), std::move(hashes));
}

}  // namespace

PackedTable::PackedTable(const std::vector<PageFile>& files) : table_(pack(files, storage_)) {}

std::string brotli(std::string_view bytes) {
    auto compressed = ventrel_tools::compress_brotli(bytes);
    EXPECT_TRUE(compressed.ok());
    return compressed ? std::move(compressed).value() : std::string();
}

}  // namespace ventrel_test
