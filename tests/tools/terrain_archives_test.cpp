/*
 * Checks what the map reads at the end of the relief chain. One test writes a PMTiles archive in
 * memory, reopens it with the application's reader and inspects the header bytes directly. The
 * other takes a real SRTM cell through unzipping, parsing, encoding and decoding, then asks for
 * elevations at two known places.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "oaci_data/rendered_terrain.hpp"
#include "oaci_data/terrain_pmtiles.hpp"
#include "relief/pmtiles_writer.hpp"
#include "relief/relief_sources.hpp"

namespace {

using namespace ventrel_lib::oaci_data;

TEST(TerrainArchives, WrittenArchiveReadsBack) {
    std::vector<ventrel_tools::StoredTile> tiles;
    for (std::uint32_t x = 0; x < 4; ++x) {
        // Pushed column by column, which is not the Hilbert order by which PMTiles numbers its
        // tiles.
        for (std::uint32_t y = 0; y < 4; ++y) tiles.push_back({2, x, y, "png " + std::to_string(x) + std::to_string(y)});
    }
    tiles.push_back({9, 263, 180, std::string(70'000, 'p')});
    const auto bytes = ventrel_tools::pmtiles_archive(tiles, {-5.5, 41, 10, 51.5}).value();
    const auto archive = PmtilesArchive::from_bytes(std::make_shared<const std::string>(bytes));
    ASSERT_TRUE(archive.ok()) << archive.error();
    // The outer value() unwraps the read result, the inner one the optional tile.
    for (const auto& tile : tiles) EXPECT_EQ((*archive)->tile(tile.z, tile.x, tile.y).value().value(), tile.bytes);
    // An absent tile is a successful read with no content, not an error.
    EXPECT_FALSE((*archive)->tile(9, 263, 181).value().has_value());
    EXPECT_FALSE(ventrel_tools::pmtiles_archive({}, {-5.5, 41, 10, 51.5}).ok());

    // Emprise et centre de l'en-tête : sans eux, le moteur de la carte ne demande aucune tuile.
    const auto e7 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
        return static_cast<std::int32_t>(value);
    };
    EXPECT_EQ(e7(102), -55'000'000);
    EXPECT_EQ(e7(106), 410'000'000);
    EXPECT_EQ(e7(110), 100'000'000);
    EXPECT_EQ(e7(114), 515'000'000);
    EXPECT_EQ(bytes[118], 2);
    // Middle of the bounds: (−5.5 + 10) / 2 = 2.25° and (41 + 51.5) / 2 = 46.25°.
    EXPECT_EQ(e7(119), 22'500'000);
    EXPECT_EQ(e7(123), 462'500'000);
}

// Cellule SRTM3 du Ventoux livrée avec le projet, par le même chemin que l'outil des cellules :
// altitudes connues par ailleurs (sommet 1 910 m, Sisteron ~490 m).
TEST(TerrainArchives, SrtmCellGivesKnownElevations) {
    std::ifstream in(VENTREL_SRTM3_DIR "/N44E005.hgt.zip", std::ios::binary);
    std::ostringstream zip;
    zip << in.rdbuf();
    const auto hgt = ventrel_tools::hgt_from_zip(zip.str());
    ASSERT_TRUE(hgt.ok()) << hgt.error();
    const auto cell = ventrel_tools::srtm3_cell(ventrel_tools::parse_hgt(*hgt).value(), 44, 5);
    const auto raster = decode_terrain_raster(ventrel_tools::dem_file(cell).value());
    ASSERT_TRUE(raster.ok()) << raster.error();
    // The key is the cell's south-west corner, the same pair given to srtm3_cell.
    const TerrainRasters rasters = {{{44, 5}, std::make_shared<const TerrainRaster>(*raster)}};
    // Accepts 1860 to 1940 m here and 430 to 550 m below: a 3″ grid smooths summits, but a
    // misplaced grid is unlikely to satisfy both points.
    EXPECT_NEAR(dem_elevation(rasters, 44.1739, 5.2786).value(), 1900, 40);
    EXPECT_NEAR(dem_elevation(rasters, 44.1953, 5.9437).value(), 490, 60);
}

}  // namespace
