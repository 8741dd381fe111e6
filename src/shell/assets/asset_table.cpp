/*
 * Holds the page files as views and finds one by exact key through a hash index built once in the
 * constructor.
 */
#include "shell/assets/asset_table.hpp"

#include "shell/assets/embedded_assets.hpp"

namespace ventrel_lib::shell {

AssetTable::AssetTable(std::vector<AssetEntry> entries, std::vector<std::string_view> script_hashes)
    : entries_(std::move(entries)), script_hashes_(std::move(script_hashes)) {
    index_.reserve(entries_.size());
    // emplace() leaves an existing key alone, which is how the first of two equal keys wins;
    // entries_ still holds both.
    for (const auto& entry : entries_) index_.emplace(entry.key, entry.compressed);
}

const AssetTable& AssetTable::embedded() {
    // A local static is initialised once, even when several threads make the first call together.
    static const AssetTable table = [] {
        const auto entries = embedded_asset_entries();
        const auto hashes = embedded_script_hashes();
        return AssetTable({entries.begin(), entries.end()}, {hashes.begin(), hashes.end()});
    }();
    return table;
}

std::optional<AssetEntry> AssetTable::find(std::string_view key) const {
    const auto hit = index_.find(key);
    if (hit == index_.end()) return std::nullopt;
    return AssetEntry{hit->first, hit->second};
}

}  // namespace ventrel_lib::shell
