/*
 * Builds small elevation sources in memory, an ETOPO5 netCDF file and a zipped SRTM tile, and
 * follows them through parsing, regridding and encoding. What the tool side encodes is decoded
 * again with the oaci_data readers, so both ends of a format are checked against each other.
 * Sample values are simple functions of row and column, which lets an expected number be worked
 * out by hand. ETOPO5 rows run from south to north here, while the produced grids run from north
 * to south; many of the indices below come from that reversal.
 */
#include "relief/relief_sources.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <string>

#include "oaci_data/terrain_raster.hpp"
#include "oaci_data/world_relief.hpp"

namespace {

using namespace ventrel_tools;

// Most significant byte first: 0x0102 on 4 bytes gives 00 00 01 02. Bits beyond the width are
// dropped.
void put_be(std::string& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFU));
}

void put_name(std::string& out, const std::string& name) {
    put_be(out, name.size(), 4);
    out += name;
    // Names are padded to a multiple of 4: "ETOPO05_X" has 9 bytes and takes 3 zeros. The outer
    // modulo turns the 4 found for "ROSE" into 0.
    out.append((4 - name.size() % 4) % 4, '\0');
}

// netCDF classique minimal : deux dimensions, un attribut global, une variable de coordonnée
// puis ROSE (float) ; valeurs = 1000 × ligne + colonne.
std::string netcdf(std::uint32_t rows, std::uint32_t columns) {
    std::string out = "CDF";
    out.push_back('\1');
    put_be(out, 0, 4);
    put_be(out, 0x0A, 4);
    put_be(out, 2, 4);
    put_name(out, "ETOPO05_X");
    put_be(out, columns, 4);
    put_name(out, "ETOPO05_Y");
    put_be(out, rows, 4);
    put_be(out, 0x0C, 4);
    put_be(out, 1, 4);
    put_name(out, "history");
    put_be(out, 2, 4);
    put_be(out, 5, 4);
    out += "essai";
    // Attribute values are padded too: 5 characters and 3 zeros make 8.
    out.append(3, '\0');
    put_be(out, 0x0B, 4);
    put_be(out, 2, 4);
    // Writes one variable's header entry: name, dimension ids, empty attribute list, float type, a
    // size left at 0 and a data offset still unknown. It returns the position of that offset so
    // that patch can fill it in.
    const auto variable = [&](const std::string& name, std::vector<std::uint32_t> dims, std::size_t begin_at) {
        put_name(out, name);
        put_be(out, dims.size(), 4);
        for (const auto d : dims) put_be(out, d, 4);
        put_be(out, 0, 4);
        put_be(out, 0, 4);
        put_be(out, 5, 4);
        put_be(out, 0, 4);
        const auto at = out.size();
        put_be(out, 0, 4);
        return std::pair{at, begin_at};
    };
    const auto x = variable("ETOPO05_X", {0}, 0);
    // Dimension ids count from 0 in the order declared above; {1, 0} makes latitude the slow axis,
    // so the data follow row by row.
    const auto rose = variable("ROSE", {1, 0}, 0);
    // Replaces 4 bytes by 4 bytes, so the length of the file and the offsets already written do
    // not move.
    const auto patch = [&](std::size_t at, std::size_t value) {
        std::string be;
        put_be(be, value, 4);
        out.replace(at, 4, be);
    };
    // The offset is the current end of the file, so each patch has to come just before its own
    // data are appended.
    patch(x.first, out.size());
    for (std::uint32_t c = 0; c < columns; ++c) put_be(out, std::bit_cast<std::uint32_t>(static_cast<float>(c) / 12.0F), 4);
    patch(rose.first, out.size());
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t c = 0; c < columns; ++c) put_be(out, std::bit_cast<std::uint32_t>(static_cast<float>(1000 * r + c)), 4);
    }
    return out;
}

TEST(ReliefSources, ReadsTheRoseVariableOfANetcdfFile) {
    const auto grid = parse_etopo5(netcdf(3, 5));
    ASSERT_TRUE(grid.ok()) << grid.error();
    EXPECT_EQ(grid->rows, 3U);
    EXPECT_EQ(grid->columns, 5U);
    EXPECT_EQ(grid->at(2, 4), 2004.0F);
    EXPECT_EQ(grid->at(1, -1), 1004.0F);  // repli en longitude
    const auto file = netcdf(3, 5);
    // An unknown version byte; a header cut at byte 60, right after the attribute tag and before
    // its count; a file short of its last float.
    for (const auto& bad : {std::string("CDF\3xxxxxxxx"), file.substr(0, 60), file.substr(0, file.size() - 4)}) {
        EXPECT_FALSE(parse_etopo5(bad).ok());
    }
}

TEST(ReliefSources, WorldGridRunsNorthToSouthAndDropsTheSouthPole) {
    Etopo5 etopo{4320, 2161, std::vector<float>(4320 * 2161)};
    // The -0.4 tells rounding from truncation: row 2160 holds 2159.6 and must give 2160, and row 1
    // holds 0.6 and must give 1.
    for (std::size_t r = 0; r < 2161; ++r) etopo.values[r * 4320 + 7] = static_cast<float>(r) - 0.4F;
    const auto world = world_grid(etopo);
    EXPECT_EQ(world.samples.size(), 4320U * 2160U);
    EXPECT_EQ(world.samples[7], 2160);                 // ligne 0 : pôle Nord
    EXPECT_EQ(world.samples[2159 * 4320 + 7], 1);      // dernière ligne : 90° − 2159/12
    const auto relief = ventrel_lib::oaci_data::decode_world_relief(world_relief_file(world).value());
    ASSERT_TRUE(relief.ok()) << relief.error();
    EXPECT_EQ(relief->samples, world.samples);

    // Cellule (44, 0) : 121 × 121 au pas de 30″, de 45° N (ligne 1620 depuis le sud) à 44° N (1608) ;
    // le nœud de la colonne 7 d'ETOPO5 tombe en colonne 70.
    const auto cell = etopo5_cell(etopo, 44, 0);
    EXPECT_EQ(cell.width, 121U);
    EXPECT_EQ(cell.height, 121U);
    EXPECT_DOUBLE_EQ(cell.origin_lat, 45);
    EXPECT_DOUBLE_EQ(cell.column_step, 1.0 / 120);
    EXPECT_EQ(cell.samples[0 * 121 + 70], 1620);
    EXPECT_EQ(cell.samples[120 * 121 + 70], 1608);
    EXPECT_EQ(cell.samples[120 * 121 + 60], 0);
    // Aux trois dixièmes du nœud 6 (0 m) vers le nœud 7 (1 620 m, un sommet) : ni un nœud (0, le plus
    // proche), ni le bilinéaire (486), une courbe à pente nulle aux nœuds qui s'en écartent.
    EXPECT_EQ(cell.samples[0 * 121 + 63], 350);
}

// Entre les nœuds de 5′, une courbe sans facettes ; deux cellules voisines partagent leur bord.
TEST(ReliefSources, Etopo5CellsInterpolateBetweenTheirNodes) {
    Etopo5 etopo{4320, 2161, std::vector<float>(4320 * 2161)};
    for (std::size_t r = 0; r < 2161; ++r) {
        // Whole numbers that jump from node to node: nodes compare exactly, without rounding, and
        // neighbours seldom agree.
        for (std::size_t c = 0; c < 4320; ++c) etopo.values[r * 4320 + c] = static_cast<float>((r * 37 + c * 101) % 1000);
    }
    const auto cell = etopo5_cell(etopo, 44, 0);
    // Counts down from the cell's north edge: 45° N is row (45 + 90) × 12 = 1620.
    const auto node = [&](std::size_t down, std::size_t across) {
        return static_cast<std::int16_t>(etopo.at(static_cast<std::int64_t>(1620 - down), static_cast<std::int64_t>(across)));
    };
    std::size_t off_nodes = 0;
    for (std::size_t r = 0; r < 121; ++r) {
        for (std::size_t c = 0; c < 121; ++c) {
            const auto value = cell.samples[r * 121 + c];
            if (r % 10 == 0 && c % 10 == 0) {
                EXPECT_EQ(value, node(r / 10, c / 10)) << r << " " << c;  // les nœuds tels quels
            } else if (value != node((r + 5) / 10, (c + 5) / 10)) {
                ++off_nodes;  // pas la valeur du nœud le plus proche
            }
        }
    }
    // More than 13,176 of the 14,641 samples; the 169 nodes never count, and the rest of the slack
    // covers chance matches.
    EXPECT_GT(off_nodes, 121U * 121U * 9 / 10);
    // Jamais hors des quatre nœuds de sa maille : pas de creux sous le plus bas.
    for (std::size_t r = 0; r < 120; ++r) {
        for (std::size_t c = 0; c < 120; ++c) {
            const std::int16_t nodes[] = {node(r / 10, c / 10), node(r / 10, c / 10 + 1), node(r / 10 + 1, c / 10),
                                          node(r / 10 + 1, c / 10 + 1)};
            const auto value = cell.samples[r * 121 + c];
            ASSERT_GE(value, *std::min_element(std::begin(nodes), std::end(nodes))) << r << " " << c;
            ASSERT_LE(value, *std::max_element(std::begin(nodes), std::end(nodes))) << r << " " << c;
        }
    }
    // Bords communs : est de (44, 0) et ouest de (44, 1), sud de (45, 0) et nord de (44, 0).
    const auto east = etopo5_cell(etopo, 44, 1);
    const auto north = etopo5_cell(etopo, 45, 0);
    for (std::size_t k = 0; k < 121; ++k) {
        EXPECT_EQ(cell.samples[k * 121 + 120], east.samples[k * 121]) << k;
        EXPECT_EQ(cell.samples[k], north.samples[120 * 121 + k]) << k;
    }
}

TEST(ReliefSources, SrtmTileBecomesADemCell) {
    std::string hgt;
    for (std::uint32_t k = 0; k < SRTM3_SIDE * SRTM3_SIDE; ++k) put_be(hgt, static_cast<std::uint16_t>(k % 3000), 2);
    // The explicit length 2 is needed, since the literal contains a zero byte that would otherwise
    // end the string.
    hgt.replace(0, 2, std::string("\x80\x00", 2));  // −32768 au coin nord-ouest
    // Zip d'un seul membre deflate.
    std::string deflated(compressBound(static_cast<uLong>(hgt.size())), '\0');
    z_stream stream{};
    // Negative window bits give a raw deflate stream, without the zlib header and checksum, as zip
    // members are stored.
    deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef*>(hgt.data());
    stream.avail_in = static_cast<uInt>(hgt.size());
    stream.next_out = reinterpret_cast<Bytef*>(deflated.data());
    stream.avail_out = static_cast<uInt>(deflated.size());
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    deflated.resize(stream.total_out);
    deflateEnd(&stream);
    const auto le = [](std::string& out, std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFU));
    };
    std::string zip;
    // A local file header alone, little-endian, with method 8 and a zero checksum; no central
    // directory follows. The name length 11 must match "N44E005.hgt".
    le(zip, 0x04034b50U, 4);
    le(zip, 20, 2);
    le(zip, 0, 2);
    le(zip, 8, 2);
    le(zip, 0, 4);
    le(zip, 0, 4);
    le(zip, static_cast<std::uint32_t>(deflated.size()), 4);
    le(zip, static_cast<std::uint32_t>(hgt.size()), 4);
    le(zip, 11, 2);
    le(zip, 0, 2);
    zip += "N44E005.hgt" + deflated;

    const auto unpacked = hgt_from_zip(zip);
    ASSERT_TRUE(unpacked.ok()) << unpacked.error();
    EXPECT_EQ(*unpacked, hgt);
    // The header and name take 41 bytes, so 19 bytes of compressed data remain.
    EXPECT_FALSE(hgt_from_zip(zip.substr(0, 60)).ok());
    const auto samples = parse_hgt(*unpacked).value();
    const auto raster = ventrel_lib::oaci_data::decode_terrain_raster(dem_file(srtm3_cell(samples, 44, 5)).value());
    ASSERT_TRUE(raster.ok()) << raster.error();
    EXPECT_DOUBLE_EQ(raster->origin_lat, 45);
    EXPECT_DOUBLE_EQ(raster->origin_lon, 5);
    EXPECT_DOUBLE_EQ(raster->column_step, 1.0 / 1200);
    EXPECT_EQ(raster->samples[0], -32768);
    // First sample of the second row when a row has 1201 samples; 1201 is below 3000, so the
    // modulo leaves it unchanged.
    EXPECT_EQ(raster->samples[1201], 1201);
    EXPECT_EQ(srtm_name(44, 5), "N44E005");
    EXPECT_EQ(srtm_name(-1, -12), "S01W012");
}

}  // namespace
