/*
 * Builds PMTiles archives in memory, with a root directory that points to leaf directories. Tiles
 * become raw entries while their bytes are joined into one data section; the entries are then
 * encoded, compressed and placed behind a fixed header. Tiles must arrive sorted by id, since a
 * directory stores differences between ids.
 */
#include "support/pmtiles_leaves.hpp"

#include "relief/pmtiles_writer.hpp"
#include "relief/relief_sources.hpp"

namespace ventrel_test {

namespace {

using ventrel_tools::push_varint;
using ventrel_tools::put_u64;

constexpr std::size_t HEADER_BYTES = 127;

// With run 1 the offset counts from the start of the tile data; with run 0 the entry points to a
// leaf and counts from the start of the leaves.
struct RawEntry {
    std::uint64_t id;
    std::uint64_t offset;
    std::uint64_t length;
    std::uint64_t run;
};

std::string encode(const std::vector<RawEntry>& entries) {
    std::string out;
    push_varint(out, entries.size());
    std::uint64_t previous = 0;
    for (const auto& e : entries) {
        // Ids 5 and 9 are written as 5 and 4; a smaller id after a larger one would wrap around.
        push_varint(out, e.id - previous);
        previous = e.id;
    }
    for (const auto& e : entries) push_varint(out, e.run);
    for (const auto& e : entries) push_varint(out, e.length);
    // Offsets are shifted by one because the format keeps 0 for "right after the previous entry".
    for (const auto& e : entries) push_varint(out, e.offset + 1);
    return out;
}

std::string archive(const std::string& root, const std::string& leaves, const std::string& data) {
    std::string header(HEADER_BYTES, '\0');
    header.replace(0, 7, "PMTiles");
    header[7] = 3;
    // A root of 20 bytes puts the leaves at 147. The metadata section is empty, so it shares that
    // start.
    const std::uint64_t leaves_at = HEADER_BYTES + root.size();
    put_u64(header, 8, HEADER_BYTES);
    put_u64(header, 16, root.size());
    put_u64(header, 24, leaves_at);
    put_u64(header, 32, 0);
    put_u64(header, 40, leaves_at);
    put_u64(header, 48, leaves.size());
    put_u64(header, 56, leaves_at + leaves.size());
    put_u64(header, 64, data.size());
    header[96] = 1;
    header[97] = 2;  // répertoires gzip
    return header + root + leaves + data;
}

std::vector<RawEntry> tile_entries(const std::vector<NumberedTile>& tiles, std::string* data) {
    std::vector<RawEntry> entries;
    for (const auto& tile : tiles) {
        entries.push_back({tile.id, data->size(), tile.bytes.size(), 1});
        *data += tile.bytes;
    }
    return entries;
}

}  // namespace

std::string pmtiles_directory(const std::vector<NumberedTile>& tiles) {
    std::string data;
    return encode(tile_entries(tiles, &data));
}

std::string pmtiles_with_leaves(const std::vector<NumberedTile>& tiles, std::size_t per_leaf) {
    std::string data;
    const auto entries = tile_entries(tiles, &data);
    std::string leaves;
    std::vector<RawEntry> root;
    // Five tiles with per_leaf 2 give leaves of 2, 2 and 1; per_leaf must be above zero for the
    // loop to advance.
    for (std::size_t start = 0; start < entries.size(); start += per_leaf) {
        const std::vector<RawEntry> part(entries.begin() + static_cast<std::ptrdiff_t>(start),
                                         entries.begin() + static_cast<std::ptrdiff_t>(std::min(entries.size(), start + per_leaf)));
        const auto leaf = ventrel_tools::gzip_bytes(encode(part)).value();
        root.push_back({part.front().id, leaves.size(), leaf.size(), 0});
        leaves += leaf;
    }
    return archive(ventrel_tools::gzip_bytes(encode(root)).value(), leaves, data);
}

std::string pmtiles_with_raw_leaf(const std::string& leaf, const std::string& data) {
    // A lookup takes the last entry whose id does not exceed the one sought, so a single entry at
    // id 0 catches every id.
    return archive(ventrel_tools::gzip_bytes(encode({{0, 0, leaf.size(), 0}})).value(), leaf, data);
}

}  // namespace ventrel_test
