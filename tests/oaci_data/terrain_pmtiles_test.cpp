#include "oaci_data/terrain_pmtiles.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "oaci_data/terrain_caches.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ventrel_lib::oaci_data;

std::string fixture() {
    std::ifstream in(VENTREL_TERRAIN_FIXTURE, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void put_u64(std::string& bytes, std::size_t at, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFFU);
}

std::uint64_t get_u64(const std::string& bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 8; i-- > 0;) value = (value << 8U) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

auto archive_of(std::string bytes) { return PmtilesArchive::from_bytes(std::make_shared<const std::string>(std::move(bytes))); }

TEST(TerrainPmtiles, HilbertIdsOfTheFirstLevels) {
    const struct {
        std::uint8_t z;
        std::uint32_t x, y;
        std::uint64_t id;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {1, 0, 1, 2}, {1, 1, 1, 3}, {1, 1, 0, 4}, {2, 0, 0, 5}, {2, 3, 0, 20}};
    for (const auto& c : cases) EXPECT_EQ(pmtiles_tile_id(c.z, c.x, c.y), c.id) << int{c.z} << "/" << c.x << "/" << c.y;
}

// L'archive est écrite par l'écrivain de la page : numéros, répertoire gzip et séries viennent
// d'une autre implémentation.
TEST(TerrainPmtiles, ReadsEveryTileOfAnArchiveWrittenElsewhere) {
    const auto archive = archive_of(fixture());
    ASSERT_TRUE(archive.ok()) << archive.error();
    for (std::uint8_t z = 0; z <= 2; ++z) {
        for (std::uint32_t x = 0; x < (1U << z); ++x) {
            for (std::uint32_t y = 0; y < (1U << z); ++y) {
                const auto tile = (*archive)->tile(z, x, y);
                ASSERT_TRUE(tile.ok() && tile->has_value()) << int{z} << "/" << x << "/" << y;
                EXPECT_EQ(**tile, "tuile " + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y));
            }
        }
    }
    EXPECT_EQ((*archive)->tile(9, 263, 180).value().value(), "tuile 9/263/180");
    for (const auto& [x, y] : {std::pair{256U, 256U}, {256U, 257U}, {257U, 257U}, {257U, 256U}}) {
        EXPECT_EQ((*archive)->tile(9, x, y).value().value(), "mer");
    }
    for (const auto& [z, x, y] : {std::tuple{3, 0U, 0U}, {9, 263U, 181U}, {9, 258U, 256U}, {5, 40U, 0U}}) {
        const auto tile = (*archive)->tile(static_cast<std::uint8_t>(z), x, y);
        ASSERT_TRUE(tile.ok());
        EXPECT_FALSE(tile->has_value());
    }
}

TEST(TerrainPmtiles, OffsetsOrLengthsOutsideTheFileAreRefused) {
    const std::string sound = fixture();
    const auto size = sound.size();
    const struct {
        std::size_t field;
        std::uint64_t value;
        const char* message;
    } headers[] = {
        {8, size, "archive PMTiles: répertoire racine hors du fichier"},
        {16, size, "archive PMTiles: répertoire racine hors du fichier"},
        {8, UINT64_MAX, "archive PMTiles: répertoire racine hors du fichier"},
        {32, UINT64_MAX - 2, "archive PMTiles: métadonnées hors du fichier"},
        {40, size + 1, "archive PMTiles: répertoires feuilles hors du fichier"},
        {64, size, "archive PMTiles: données des tuiles hors du fichier"},
    };
    for (const auto& c : headers) {
        auto bytes = sound;
        put_u64(bytes, c.field, c.value);
        const auto archive = archive_of(bytes);
        ASSERT_FALSE(archive.ok()) << c.message;
        EXPECT_EQ(archive.error(), c.message);
    }
    // Données des tuiles raccourcies : les entrées pointent au-delà, la lecture est refusée.
    auto bytes = sound;
    put_u64(bytes, 64, 4);
    const auto archive = archive_of(bytes);
    ASSERT_TRUE(archive.ok());
    const auto tile = (*archive)->tile(9, 263, 180);
    ASSERT_FALSE(tile.ok());
    EXPECT_EQ(tile.error(), "archive PMTiles: tuile hors du fichier");
    EXPECT_FALSE(archive_of(sound.substr(0, 126)).ok());
    EXPECT_FALSE(archive_of("PMTiles\2" + sound.substr(8)).ok());
    // Répertoire racine tronqué : flux gzip incomplet.
    bytes = sound;
    put_u64(bytes, 16, get_u64(sound, 16) - 5);
    EXPECT_FALSE(archive_of(bytes).ok());
}

TEST(TerrainPmtiles, ReadersAreSharedUntilCleared) {
    ventrel_test::TempDir dir;
    ventrel_lib::app_context::DataFolders folders;
    EXPECT_EQ(open_terrain_pmtiles(folders, "monde.pmtiles").error(), "dossier DATA OACI non initialisé");
    folders.data = dir.path();
    for (const std::string name : {"", "..", "../monde.pmtiles", "a/monde.pmtiles", "%2e%2e"}) {
        EXPECT_EQ(open_terrain_pmtiles(folders, name).error(), "nom de fichier DATA invalide: " + name);
    }
    const auto path = dir.path() / "monde.pmtiles";
    const auto missing = open_terrain_pmtiles(folders, "monde.pmtiles");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "ouverture " + path.string() + ": No such file or directory");
    std::ofstream(path, std::ios::binary) << "pas une archive";
    EXPECT_EQ(open_terrain_pmtiles(folders, "monde.pmtiles").error(),
              "lecture " + path.string() + ": en-tête PMTiles v3 attendu");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << fixture();
    const auto first = open_terrain_pmtiles(folders, "monde.pmtiles");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(open_terrain_pmtiles(folders, "monde.pmtiles").value(), *first);
    clear_terrain_caches();
    const auto fresh = open_terrain_pmtiles(folders, "monde.pmtiles");
    ASSERT_TRUE(fresh.ok());
    EXPECT_NE(*fresh, *first);
    EXPECT_EQ((*first)->tile(0, 0, 0).value().value(), "tuile 0/0/0");  // toujours projeté chez qui le tient
}

}  // namespace
