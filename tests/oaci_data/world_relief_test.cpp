/*
 * Checks the built-in world relief: how its gzip file is decoded, how an elevation is looked up,
 * and that the shipped data is usable. Malformed files are assembled in memory from the MDEM1
 * mark, two little-endian 32-bit sizes and 16-bit samples. Lookups run on synthetic grids whose
 * samples are their own column or row number, so an elevation reads directly as a grid position.
 */
#include "oaci_data/world_relief.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "relief/relief_sources.hpp"

namespace {

using namespace ventrel_lib::oaci_data;

std::string packed(const std::string& plain) { return ventrel_tools::gzip_bytes(plain).value(); }

// Thirteen bytes in all: 5 for the mark and 4 for each size, low byte first.
std::string header(std::uint32_t width, std::uint32_t height) {
    std::string bytes = "MDEM1";
    for (const auto value : {width, height}) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFFU));
    }
    return bytes;
}

TEST(WorldRelief, DecodingFailuresAreNamed) {
    // "MDEM1abcdefg" is 12 bytes, one short of a header. The largest sizes would need more bytes
    // than 64 bits can count. The byte totals in the messages include the header: 13 + 8 = 21, and
    // 13 + 2 × 4320 × 2160 - 2 = 18662411.
    const struct {
        std::string compressed;
        std::string message;
    } cases[] = {
        {"pas du gzip", "décompression du relief mondial: "},
        {packed("MDEM1abcdefg"), "format du relief mondial invalide"},
        {packed("XDEM1" + std::string(20, '\0')), "format du relief mondial invalide"},
        {packed(header(0xFFFFFFFFU, 0xFFFFFFFFU)), "dimensions du relief mondial invalides"},
        {packed(header(4320, 2159) + std::string(8, '\0')), "dimensions du relief mondial invalides: 4320x2159, 21 octets"},
        // Un échantillon de moins que la grille attendue.
        {packed(header(4320, 2160) + std::string(2 * 4320 * 2160 - 2, '\0')),
         "dimensions du relief mondial invalides: 4320x2160, 18662411 octets"},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_world_relief(c.compressed);
        ASSERT_FALSE(decoded.ok()) << c.message;
        // Compares the beginning alone, since details may follow the expected text.
        EXPECT_EQ(decoded.error().rfind(c.message, 0), 0U) << decoded.error();
    }
}

// Grille dont chaque échantillon vaut son numéro de colonne, ou de ligne.
WorldRelief numbered(bool by_column) {
    WorldRelief relief{WORLD_RELIEF_WIDTH, WORLD_RELIEF_HEIGHT, {}};
    relief.samples.resize(std::size_t{relief.width} * relief.height);
    for (std::size_t r = 0; r < relief.height; ++r) {
        for (std::size_t c = 0; c < relief.width; ++c) {
            relief.samples[r * relief.width + c] = static_cast<std::int16_t>(by_column ? c : r);
        }
    }
    return relief;
}

TEST(WorldRelief, LookupWrapsAndClamps) {
    // One grid per axis: the first ignores latitude, the second longitude.
    const auto columns = numbered(true);
    const auto rows = numbered(false);
    // Column 0 is longitude 0, at 12 columns per degree, so -180 and 180 both fall on column 2160.
    EXPECT_DOUBLE_EQ(relief_elevation(columns, 10, -180), 2160);
    EXPECT_DOUBLE_EQ(relief_elevation(columns, 10, 180), 2160);
    EXPECT_DOUBLE_EQ(relief_elevation(columns, 10, 0), 0);
    // 359.99° : entre la colonne 4319 et la colonne 0 (repli).
    const double fx = 359.99 * 12 - 4319;
    EXPECT_NEAR(relief_elevation(columns, 10, 359.99), (1 - fx) * 4319, 1e-6);
    EXPECT_NEAR(relief_elevation(columns, 10, 0.5 / 12), 0.5, 1e-9);
    // The south pole would be row 2160, one past the last, and 95° a negative row; both are held
    // to the nearest existing row.
    EXPECT_DOUBLE_EQ(relief_elevation(rows, -90, 5), 2159);
    EXPECT_DOUBLE_EQ(relief_elevation(rows, 95, 5), 0);
    EXPECT_NEAR(relief_elevation(rows, 90 - 10.25 / 12, 5), 10.25, 1e-9);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Coordinates that are not finite, and a grid without samples, give 0 rather than an index
    // computed from them.
    EXPECT_EQ(relief_elevation(columns, 10, nan), 0);
    EXPECT_EQ(relief_elevation(columns, std::numeric_limits<double>::infinity(), 3), 0);
    EXPECT_EQ(relief_elevation(WorldRelief{}, 10, 3), 0);
}

TEST(WorldRelief, ShippedReliefDecodesAndIsDigested) {
    const auto& relief = world_relief();
    ASSERT_TRUE(relief.ok()) << relief.error();
    EXPECT_EQ(relief->width, WORLD_RELIEF_WIDTH);
    EXPECT_GT(world_relief_compressed().size(), 10'000'000U);
    // The digest covers the compressed bytes as shipped, not the decoded samples.
    EXPECT_EQ(world_relief_digest(), ventrel_lib::sha256(world_relief_compressed()));
    // Grandeurs, pas valeurs exactes (celles-ci sont vérifiées par la route contre un autre lecteur).
    EXPECT_LT(world_relief_elevation(45.5, -8.0), -2000);  // golfe de Gascogne
    EXPECT_GT(world_relief_elevation(45.9, 6.9), 1000);    // massif du Mont-Blanc
}

}  // namespace
