/*
 * Assembles a whole PMTiles archive in memory and returns it as one string. Tiles are ordered by
 * their identifier through a list of indices, then the directory and the tile data are built in
 * that same order. The directory and the metadata are compressed next, and the header comes last
 * because its offsets depend on the compressed sizes. A compression error is handed back to the
 * caller, and nothing is written to disk here.
 */
#include "relief/pmtiles_writer.hpp"

#include <algorithm>
#include <cmath>

#include "oaci_data/terrain_pmtiles.hpp"
#include "relief/relief_sources.hpp"

namespace ventrel_tools {

// The high bit of a byte says that another follows: 300 becomes 0xAC 0x02. Zero still takes one
// byte.
void push_varint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7FU) | 0x80U));
        value >>= 7U;
    }
    out.push_back(static_cast<char>(value));
}

// Overwrites eight existing bytes instead of appending; `out` must already reach at + 8.
void put_u64(std::string& out, std::size_t at, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFFU);
}

namespace {

constexpr std::size_t HEADER_BYTES = 127;

// Degrés en entier signé de 32 bits, dix millionièmes de degré, petit-boutiste.
void put_e7(std::string& out, std::size_t at, double degrees) {
    // 180° becomes 1,800,000,000, which fits in a signed 32-bit integer. The step to unsigned
    // keeps the bit pattern of negative values for the shifts.
    const auto value = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(degrees * 1e7)));
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFFU);
}

}  // namespace

ventrel_lib::Result<std::string> pmtiles_archive(std::vector<StoredTile> tiles, const ArchiveBounds& bounds) {
    // Past this test, the zoom range computed below comes from at least one tile.
    if (tiles.empty()) return ventrel_lib::fail("archive sans tuile");
    std::vector<std::pair<std::uint64_t, std::size_t>> order;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        order.emplace_back(ventrel_lib::oaci_data::pmtiles_tile_id(tiles[i].z, tiles[i].x, tiles[i].y), i);
    }
    // Pairs sort by identifier first. Only indices move, not the tile bytes.
    std::sort(order.begin(), order.end());
    std::string directory;
    push_varint(directory, order.size());
    std::uint64_t previous = 0;
    for (const auto& [id, index] : order) {
        // Identifiers are stored as differences: 5, 6, 9 become 5, 1, 3. The ascending order is
        // required, since an unsigned difference would wrap otherwise.
        push_varint(directory, id - previous);
        previous = id;
    }
    // Run length of 1: each entry covers a single tile, even when neighbours have identical bytes.
    // The directory is stored field by field, all run lengths before all sizes.
    for (std::size_t i = 0; i < order.size(); ++i) push_varint(directory, 1);
    for (const auto& [id, index] : order) push_varint(directory, tiles[index].bytes.size());
    std::string data;
    // Offsets are stored plus one, so the first tile, at offset 0, is written 1, and 0 is left to
    // mean "right after the previous entry". The data must therefore be appended in directory
    // order.
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Chaque tuile suit la précédente : décalage 0, sauf la première.
        push_varint(directory, i == 0 ? 1 : 0);
        data += tiles[order[i].second].bytes;
    }
    auto root = gzip_bytes(directory);
    if (!root) return root;
    const std::string metadata_json = R"json({"name":"relief","description":"données de démonstration — pas pour la navigation","attribution":"Relief: NOAA ETOPO5, SRTM (NASA / USGS)"})json";
    auto metadata = gzip_bytes(metadata_json);
    if (!metadata) return metadata;
    std::string header(HEADER_BYTES, '\0');
    header.replace(0, 7, "PMTiles");
    header[7] = 3;
    // The sections follow each other without gaps, in the order of the final concatenation. A root
    // directory of 500 bytes puts the metadata at 627.
    const std::uint64_t root_offset = HEADER_BYTES;
    const std::uint64_t metadata_offset = root_offset + root->size();
    const std::uint64_t data_offset = metadata_offset + metadata->size();
    put_u64(header, 8, root_offset);
    put_u64(header, 16, root->size());
    put_u64(header, 24, metadata_offset);
    put_u64(header, 32, metadata->size());
    put_u64(header, 40, data_offset);
    // Length zero: there are no leaf directories.
    put_u64(header, 48, 0);
    put_u64(header, 56, data_offset);
    put_u64(header, 64, data.size());
    // Addressed tiles, directory entries and stored contents are equal in number, because no entry
    // covers several tiles or shares its bytes.
    put_u64(header, 72, tiles.size());
    put_u64(header, 80, tiles.size());
    put_u64(header, 88, tiles.size());
    header[96] = 1;  // tuiles rangées dans l'ordre
    header[97] = 2;  // répertoires gzip
    header[98] = 1;  // tuiles non compressées
    header[99] = 2;  // PNG
    std::uint8_t min_zoom = 255;
    std::uint8_t max_zoom = 0;
    for (const auto& tile : tiles) {
        min_zoom = std::min(min_zoom, tile.z);
        max_zoom = std::max(max_zoom, tile.z);
    }
    header[100] = static_cast<char>(min_zoom);
    header[101] = static_cast<char>(max_zoom);
    put_e7(header, 102, bounds.west);
    put_e7(header, 106, bounds.south);
    put_e7(header, 110, bounds.east);
    put_e7(header, 114, bounds.north);
    // The suggested opening view is the middle of the bounds at the lowest level.
    header[118] = static_cast<char>(min_zoom);
    put_e7(header, 119, (bounds.west + bounds.east) / 2);
    put_e7(header, 123, (bounds.south + bounds.north) / 2);
    return header + *root + *metadata + data;
}

}  // namespace ventrel_tools
