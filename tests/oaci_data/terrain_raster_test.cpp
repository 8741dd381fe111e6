/*
 * Exercises DEM1 elevation cells from end to end: naming and choosing one-degree cells, decoding
 * their bytes, loading them from disk and keeping them in memory. Sound files come from
 * ventrel_tools::dem_file and are then damaged at known offsets, so that a refusal can be tied to
 * one fault. Those edits rely on a 44-byte header (mark, four little-endian doubles from byte 4,
 * two 32-bit sizes from byte 36) followed by a gzip stream of samples. The loader's cache outlives
 * a test, so the loader test clears it before its first read.
 */
#include "oaci_data/terrain_raster.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <bit>
#include <fstream>
#include <limits>
#include <string>

#include "oaci_data/terrain_caches.hpp"
#include "oaci_data/terrain_cell_name.hpp"
#include "relief/relief_sources.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ventrel_lib::oaci_data;

// The origin is the north-west corner, hence lat + 1. Samples sit on both edges of the degree, so
// side 5 gives a step of 1/4 = 0.25; side must be at least 2. Each sample equals its index, which
// makes a misplaced one visible.
ventrel_tools::Grid small_cell(int lat, int lon, std::uint32_t side) {
    ventrel_tools::Grid grid{static_cast<double>(lon), lat + 1.0, 1.0 / (side - 1), 1.0 / (side - 1), side, side, {}};
    for (std::uint32_t k = 0; k < side * side; ++k) grid.samples.push_back(static_cast<std::int16_t>(k));
    return grid;
}

void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(TerrainRaster, CellNames) {
    EXPECT_EQ(terrain_file_name(-1, -1), "Copernicus_DSM_COG_30_S01_00_W001_00_DEM.dem");
    EXPECT_EQ(terrain_file_name(0, 0), "Copernicus_DSM_COG_30_N00_00_E000_00_DEM.dem");
    EXPECT_EQ(terrain_file_name(45, 6), "Copernicus_DSM_COG_30_N45_00_E006_00_DEM.dem");
    // Default DataFolders name no data folder, so there is no path to build and an error is
    // expected.
    EXPECT_FALSE(terrain_path(ventrel_lib::app_context::DataFolders{}, 45, 6).ok());
}

TEST(TerrainRaster, CellsOfABox) {
    // Boxes read west, south, east, north, while keys read latitude, then longitude. East and
    // north edges are exclusive: 7.0 and 45.0 land exactly on a cell border and add neither column
    // 7 nor row 45.
    EXPECT_EQ(terrain_cells({5.5, 44.2, 7.0, 45.0}), (std::vector<CellKey>{{44, 5}, {44, 6}}));
    EXPECT_EQ(terrain_cells({5, 44, 6, 45}), (std::vector<CellKey>{{44, 5}}));
    // Negative degrees round down, not towards zero: -1.5 belongs to column -2 and -0.5 to row -1.
    EXPECT_EQ(terrain_cells({-1.5, -0.5, 0.5, 0.5}), (std::vector<CellKey>{{-1, -2}, {-1, -1}, {-1, 0}, {0, -2}, {0, -1}, {0, 0}}));
    EXPECT_TRUE(terrain_cells({7, 44, 6, 45}).empty());
    EXPECT_TRUE(terrain_cells({5, 45, 6, 44}).empty());
}

TEST(TerrainRaster, DecodesOnlySoundFiles) {
    const auto sound = ventrel_tools::dem_file(small_cell(44, 5, 5)).value();
    const auto raster = decode_terrain_raster(sound);
    ASSERT_TRUE(raster.ok()) << raster.error();
    EXPECT_EQ(raster->width, 5U);
    EXPECT_DOUBLE_EQ(raster->origin_lat, 45);
    EXPECT_DOUBLE_EQ(raster->row_step, 0.25);
    // Index 24 is the last of the 5 × 5 samples, so the whole stream was inflated and kept in
    // order.
    EXPECT_EQ(raster->samples[24], 24);

    // The header still announces 25 samples while the stream holds 24.
    auto short_grid = small_cell(44, 5, 5);
    short_grid.samples.pop_back();
    std::string other_magic = sound;
    other_magic[3] = '2';
    // Keeps the 44 header bytes intact so that decoding reaches the stream before failing.
    std::string bad_stream = sound.substr(0, 44) + "pas du gzip";
    const std::pair<std::string, const char*> bad_files[] = {
        {sound.substr(0, 43), "cellule DEM: fichier trop court"},
        {ventrel_tools::dem_file(short_grid).value(), "cellule DEM: nombre d'échantillons faux"},
        {other_magic, "cellule DEM: marque DEM1 attendue"},
        {bad_stream, "cellule DEM: échantillons illisibles: incorrect header check"},
    };
    for (const auto& [bad, error] : bad_files) {
        const auto refused = decode_terrain_raster(bad);
        ASSERT_FALSE(refused.ok()) << error;
        EXPECT_EQ(refused.error(), error);
    }
}

// Le rendu convertit origine et pas en rangs entiers : un NaN, un infini ou une valeur démesurée
// y serait un comportement indéfini, et un NaN passait le contrôle des bornes.
TEST(TerrainRaster, HeadersWithOriginOrStepOutOfRangeAreRefused) {
    // One field is overwritten per case and the rest stays valid, so the error must come from that
    // field. The limits themselves (-180, 90, one degree, the finest step) are accepted.
    const std::string sound = ventrel_tools::dem_file(small_cell(44, 5, 2)).value();
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double INF = std::numeric_limits<double>::infinity();
    constexpr const char* ORIGIN = "cellule DEM: origine hors limites";
    constexpr const char* STEP = "cellule DEM: pas hors limites";
    const struct {
        const char* label;
        std::size_t at;  // 4 : longitude, 12 : latitude, 20 : pas des colonnes, 28 : pas des lignes
        double value;
        const char* error;  // nullptr : accepté
    } cases[] = {
        {"longitude NaN", 4, NaN, ORIGIN},
        {"longitude infinie", 4, -INF, ORIGIN},
        {"longitude démesurée", 4, 1e300, ORIGIN},
        {"longitude au-delà de 180", 4, 180.5, ORIGIN},
        {"latitude NaN", 12, NaN, ORIGIN},
        {"latitude au-delà de 90", 12, 90.25, ORIGIN},
        {"pas des colonnes NaN", 20, NaN, STEP},
        {"pas des colonnes infini", 20, INF, STEP},
        {"pas nul", 20, 0, STEP},
        {"pas négatif", 20, -0.25, STEP},
        {"pas infime", 20, 1e-300, STEP},
        {"pas de plus d'un degré", 20, 2, STEP},
        {"pas des lignes NaN", 28, NaN, STEP},
        {"pas des lignes démesuré", 28, 1e308, STEP},
        {"longitude -180", 4, -180, nullptr},
        {"latitude 90", 12, 90, nullptr},
        {"pas d'un degré", 28, 1, nullptr},
        {"pas le plus fin", 20, DEM_MIN_STEP_DEGREES, nullptr},
    };
    for (const auto& c : cases) {
        std::string file = sound;
        std::uint64_t raw = std::bit_cast<std::uint64_t>(c.value);
        // Writes the double low byte first, whatever the host's byte order. For -0.25 at offset 20
        // the bits are 0xBFD0000000000000, so byte 26 receives 0xD0, byte 27 receives 0xBF and the
        // others zero.
        for (std::size_t i = 0; i < 8; ++i, raw >>= 8U) file[c.at + i] = static_cast<char>(raw & 0xFFU);
        const auto decoded = decode_terrain_raster(file);
        if (c.error == nullptr) {
            EXPECT_TRUE(decoded.ok()) << c.label << ": " << decoded.error();
        } else {
            ASSERT_FALSE(decoded.ok()) << c.label;
            EXPECT_EQ(decoded.error(), c.error) << c.label;
        }
    }
}

// En-tête DEM1 de 2 × 2 échantillons suivi d'un flux gzip de `zeros` octets nuls.
std::string bomb(std::uint64_t zeros) {
    auto file = ventrel_tools::dem_file(small_cell(44, 5, 2)).value().substr(0, 44);
    z_stream stream{};
    // Adding 16 to the 15 window bits asks zlib for a gzip wrapper instead of its own.
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const std::string chunk(1 << 20, '\0');
    std::string out(1 << 16, '\0');
    // `zeros` must be a multiple of the 1 MiB chunk: `left` is unsigned and drops by a whole chunk
    // each time, so a remainder would wrap around. For 1 GiB the chunk is fed 1024 times, and the
    // full gibibyte is never held in memory.
    for (std::uint64_t left = zeros; left > 0 || stream.avail_in > 0;) {
        if (stream.avail_in == 0) {
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
            stream.avail_in = static_cast<uInt>(chunk.size());
            left -= chunk.size();
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_NO_FLUSH);
        file.append(out.data(), out.size() - stream.avail_out);
    }
    int code = Z_OK;
    // Z_FINISH may need several calls, since each one can fill the 64 KiB buffer before the end of
    // the stream is written.
    while (code != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        code = deflate(&stream, Z_FINISH);
        file.append(out.data(), out.size() - stream.avail_out);
    }
    deflateEnd(&stream);
    return file;
}

// On Linux ru_maxrss is in KiB and is a high-water mark: it never goes down, even after memory is
// released.
long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Un flux qui se décompresse en 1 Gio est coupé à la taille de la grille annoncée, et une grille
// annoncée démesurée n'est pas décompressée : la mémoire du processus ne grimpe pas.
TEST(TerrainRaster, HostileFilesDoNotExhaustMemory) {
    auto file = bomb(std::uint64_t{1} << 30);
    // Measured once the bomb is built, so that its construction does not count against the
    // decoder.
    const long before = peak_kib();
    EXPECT_FALSE(decode_terrain_raster(file).ok());
    // 65536 × 65536 annoncés.
    file.replace(36, 8, std::string("\0\0\1\0\0\0\1\0", 8));
    EXPECT_FALSE(decode_terrain_raster(file).ok());
    // 64 MiB of growth is tolerated, far below the 1 GiB stream.
    EXPECT_LT(peak_kib() - before, 64 * 1024);
}

TEST(TerrainRaster, LoaderCachesOnlyUsableCells) {
    ventrel_test::TempDir dir;
    ventrel_lib::app_context::DataFolders folders;
    folders.data = dir.path();
    clear_terrain_caches();
    const auto path = terrain_path(folders, 44, 5).value();
    write(path, std::string(43, 'D'));
    EXPECT_EQ(load_terrain_raster(folders, 44, 5), nullptr);
    // Pas gardé : la lecture suivante relit le fichier, désormais valable.
    write(path, ventrel_tools::dem_file(small_cell(44, 5, 3)).value());
    const auto first = load_terrain_raster(folders, 44, 5);
    ASSERT_NE(first, nullptr);
    // With the file gone, getting the same pointer back proves that the second load did not touch
    // the disk.
    std::filesystem::remove(path);
    EXPECT_EQ(load_terrain_raster(folders, 44, 5), first);  // du cache
    clear_terrain_caches();
    EXPECT_EQ(load_terrain_raster(folders, 44, 5), nullptr);
    EXPECT_EQ(first->samples.size(), 9U);  // toujours vivant chez qui le tient
}

TEST(TerrainRaster, CacheEvictsOldestAndKeepsAnOversizedNewcomer) {
    // The budget is 100 bytes and each cost is given by the caller, so one empty raster can stand
    // for every entry.
    TerrainRasterCache cache(100);
    const auto raster = std::make_shared<const TerrainRaster>();
    cache.insert({1, 1}, raster, 40);
    cache.insert({1, 2}, raster, 40);
    ASSERT_NE(cache.get({1, 1}), nullptr);  // 1,1 devient le plus récent
    cache.insert({1, 3}, raster, 40);
    // The third insertion brings the total to 120, over the budget. {1, 2} goes because the get
    // above refreshed {1, 1}, leaving 80.
    EXPECT_EQ(cache.get({1, 2}), nullptr);
    EXPECT_NE(cache.get({1, 1}), nullptr);
    EXPECT_EQ(cache.bytes(), 80U);
    cache.insert({1, 1}, raster, 10);  // remplacement : l'ancien coût est retiré
    EXPECT_EQ(cache.bytes(), 50U);
    // A cost above the whole budget evicts the other entries but not the newcomer itself, so the
    // total may exceed the limit.
    cache.insert({2, 2}, raster, 1000);
    EXPECT_EQ(cache.size(), 1U);
    EXPECT_NE(cache.get({2, 2}), nullptr);
    EXPECT_EQ(cache.bytes(), 1000U);
}

}  // namespace
