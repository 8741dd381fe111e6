/*
 * Exercises the PMTiles reader at two levels: archives built directly from bytes in memory, and
 * archives opened by name from the DATA folder, where readers are shared until the caches are
 * cleared. A lookup turns (z, x, y) into a Hilbert number, finds its entry in the root or in a
 * gzip leaf directory, then returns the bytes, an absence or an error. Decoded leaves live in a
 * bounded cache that several archives may use together. The tests on files therefore clear the
 * process-wide caches before expecting new content.
 */
#include "oaci_data/terrain_pmtiles.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "oaci_data/terrain_caches.hpp"
#include "relief/pmtiles_writer.hpp"
#include "relief/relief_sources.hpp"
#include "support/pmtiles_leaves.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ventrel_lib::oaci_data;

// A file that cannot be opened yields an empty string rather than an error, so the failure only
// appears in the test that uses the bytes.
std::string fixture() {
    std::ifstream in(VENTREL_TERRAIN_FIXTURE, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

using ventrel_tools::put_u64;

// Reads a little-endian integer from its highest byte down: 2C 01 followed by six zeros gives 1,
// then 1 * 256 + 44 = 300. The cast to unsigned char stops a byte above 7F from being
// sign-extended over the bits already read. The caller guarantees that eight bytes exist from the
// given position.
std::uint64_t get_u64(const std::string& bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 8; i-- > 0;) value = (value << 8U) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

auto archive_of(std::string bytes) { return PmtilesArchive::from_bytes(std::make_shared<const std::string>(std::move(bytes))); }

// The cache is passed by reference; the tests declare it before the archive so that it is
// destroyed after it.
auto archive_of(std::string bytes, PmtilesLeafCache& leaves) {
    return PmtilesArchive::from_bytes(std::make_shared<const std::string>(std::move(bytes)), leaves);
}

// Position (z, x, y) d'un numéro PMTiles du niveau 6 (numéros 1365 à 5460).
std::tuple<std::uint8_t, std::uint32_t, std::uint32_t> level6_tile(std::uint64_t id) {
    // Inverts pmtiles_tile_id by trying the 64 x 64 positions, so it is only as right as that
    // function, which HilbertIdsOfTheFirstLevels checks against fixed numbers.
    for (std::uint32_t x = 0; x < 64; ++x) {
        for (std::uint32_t y = 0; y < 64; ++y) {
            if (pmtiles_tile_id(6, x, y) == id) return {6, x, y};
        }
    }
    // A number outside level 6 falls back to 0/0/0, which is a real tile position: callers that
    // need certainty check that z is 6.
    return {0, 0, 0};
}

// 300 tuiles espacées du niveau 6, « {préfixe}{i} » (5 feuilles de 64).
std::vector<ventrel_test::NumberedTile> level6_tiles(const std::string& prefix) {
    std::vector<ventrel_test::NumberedTile> tiles;
    // The step of 13 leaves twelve unused numbers between neighbours, and the last number, 1365 +
    // 13 * 299 = 5252, stays within level 6.
    for (std::uint64_t i = 0; i < 300; ++i) tiles.push_back({1365 + 13 * i, prefix + std::to_string(i)});
    return tiles;
}

// Numbers continue from one level to the next: level 0 takes 0, level 1 takes 1 to 4, level 2
// takes 5 to 20. Within level 1 the curve visits (0,0), (0,1), (1,1), (1,0), which is not row
// order.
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
    // These four positions form an aligned 2 x 2 block, so their Hilbert numbers are consecutive
    // and a single run can cover them.
    for (const auto& [x, y] : {std::pair{256U, 256U}, {256U, 257U}, {257U, 257U}, {257U, 256U}}) {
        EXPECT_EQ((*archive)->tile(9, x, y).value().value(), "mer");
    }
    // Absence is a successful empty answer, not an error. That includes 5/40/0, whose x lies
    // outside the 0 to 31 grid of its level.
    for (const auto& [z, x, y] : {std::tuple{3, 0U, 0U}, {9, 263U, 181U}, {9, 258U, 256U}, {5, 40U, 0U}}) {
        const auto tile = (*archive)->tile(static_cast<std::uint8_t>(z), x, y);
        ASSERT_TRUE(tile.ok());
        EXPECT_FALSE(tile->has_value());
    }
}

// The field values are byte positions in the PMTiles v3 header. The values near UINT64_MAX target
// additions that wrap: an offset of 200 plus a length of UINT64_MAX - 2 would come out as 197 and
// look as if it fitted in the file.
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
        // Starts again from the intact bytes, so that only one field is wrong and the message can
        // be tied to it.
        auto bytes = sound;
        put_u64(bytes, c.field, c.value);
        const auto archive = archive_of(bytes);
        ASSERT_FALSE(archive.ok()) << c.message;
        EXPECT_EQ(archive.error(), c.message);
    }
    // Données des tuiles raccourcies : les entrées pointent au-delà, la lecture est refusée.
    auto bytes = sound;
    // The shortened section still fits in the file, so opening succeeds; the 15 bytes of this tile
    // cannot fit in 4, and the error comes from the lookup.
    put_u64(bytes, 64, 4);
    const auto archive = archive_of(bytes);
    ASSERT_TRUE(archive.ok());
    const auto tile = (*archive)->tile(9, 263, 180);
    ASSERT_FALSE(tile.ok());
    EXPECT_EQ(tile.error(), "archive PMTiles: tuile hors du fichier");
    // The v3 header takes 127 bytes, so 126 is one too few. The next line changes only the version
    // byte that follows the magic text.
    EXPECT_FALSE(archive_of(sound.substr(0, 126)).ok());
    EXPECT_FALSE(archive_of("PMTiles\2" + sound.substr(8)).ok());
    // Répertoire racine tronqué : flux gzip incomplet.
    bytes = sound;
    // A gzip stream ends with an 8-byte trailer, so removing five bytes is enough to leave it
    // incomplete.
    put_u64(bytes, 16, get_u64(sound, 16) - 5);
    EXPECT_FALSE(archive_of(bytes).ok());
}

TEST(TerrainPmtiles, ReadersAreSharedUntilCleared) {
    ventrel_test::TempDir dir;
    ventrel_lib::app_context::DataFolders folders;
    EXPECT_EQ(open_terrain_pmtiles(folders, "monde.pmtiles").error(), "dossier DATA OACI non initialisé");
    folders.data = dir.path();
    // Names are taken literally: the percent-encoded form is refused as it stands, without being
    // decoded first.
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
    // The temporary stream is closed at the end of the statement, so the whole archive is on disk
    // before the next open. The two failed opens above must not have been remembered, or this one
    // would fail too.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << fixture();
    const auto first = open_terrain_pmtiles(folders, "monde.pmtiles");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(open_terrain_pmtiles(folders, "monde.pmtiles").value(), *first);
    clear_terrain_caches();
    const auto fresh = open_terrain_pmtiles(folders, "monde.pmtiles");
    ASSERT_TRUE(fresh.ok());
    // The first reader is still held here, so its address cannot be reused and the comparison
    // really shows a new object.
    EXPECT_NE(*fresh, *first);
    EXPECT_EQ((*first)->tile(0, 0, 0).value().value(), "tuile 0/0/0");  // toujours projeté chez qui le tient
}

// Chaque tuile d'une archive à feuilles gzip se lit à travers le cache : la seconde recherche,
// sans rien décompresser, trouve la même position ; un numéro absent entre deux tuiles reste absent.
TEST(TerrainPmtiles, LeafDirectoriesAreDecodedOnceAndAnswerTheSameTiles) {
    PmtilesLeafCache leaves(TERRAIN_LEAF_CACHE_LIMIT);
    const auto tiles = level6_tiles("t");
    const auto archive = archive_of(ventrel_test::pmtiles_with_leaves(tiles, 64), leaves);
    ASSERT_TRUE(archive.ok()) << archive.error();
    for (const auto& tile : tiles) {
        const auto [z, x, y] = level6_tile(tile.id);
        ASSERT_EQ(z, 6);
        // The tile's index is compared with the number of tiles covered by the leaves decoded so
        // far: at index 63 one leaf covers 64, so the answer must be cached; at index 64 a second
        // leaf is needed.
        const bool first_of_leaf = leaves.size() * 64 <= static_cast<std::size_t>(&tile - tiles.data());
        // Must run before tile_range, which decodes the leaf. The outer optional says whether the
        // cache can answer, the result carries a refusal, and the inner optional tells a present
        // tile from an absent one.
        const auto before = (*archive)->cached_tile_range(z, x, y);
        EXPECT_EQ(before.has_value(), !first_of_leaf) << tile.bytes;  // feuille pas encore décodée : rien
        const auto range = (*archive)->tile_range(z, x, y);
        ASSERT_TRUE(range.ok() && range->has_value()) << tile.bytes;
        EXPECT_EQ((*archive)->bytes_at(**range), tile.bytes);
        const auto again = (*archive)->cached_tile_range(z, x, y);
        ASSERT_TRUE(again && again->ok() && (*again)->has_value()) << tile.bytes;
        EXPECT_EQ((*again)->value().offset, (*range)->offset);
        EXPECT_EQ((*again)->value().length, (*range)->length);
        const auto [gz, gx, gy] = level6_tile(tile.id + 1);
        const auto gap = (*archive)->tile(gz, gx, gy);
        ASSERT_TRUE(gap.ok()) << tile.bytes;
        EXPECT_FALSE(gap->has_value()) << tile.bytes;
    }
    EXPECT_EQ(leaves.size(), 5U);
}

// Le cache ne dépasse pas sa limite : les feuilles les plus anciennes partent et sont relues au
// besoin, les réponses ne changent pas.
TEST(TerrainPmtiles, LeafCacheStaysWithinItsBound) {
    const auto tiles = level6_tiles("b");
    const std::string bytes = ventrel_test::pmtiles_with_leaves(tiles, 64);
    PmtilesLeafCache one(TERRAIN_LEAF_CACHE_LIMIT);
    const auto [z, x, y] = level6_tile(tiles.front().id);
    // This separate cache is only used to measure what one full decoded leaf weighs.
    ASSERT_TRUE(archive_of(bytes, one).value()->tile_range(z, x, y).ok());
    ASSERT_EQ(one.size(), 1U);
    // Deux feuilles pleines.
    const std::uint64_t limit = 2 * one.bytes();
    PmtilesLeafCache leaves(limit);
    const auto archive = archive_of(bytes, leaves).value();
    // Only two of the five leaves fit, so the second round finds the first leaf evicted and has to
    // decode it again.
    for (int round = 0; round < 2; ++round) {
        for (const auto& tile : tiles) {
            const auto [tz, tx, ty] = level6_tile(tile.id);
            const auto found = archive->tile(tz, tx, ty);
            ASSERT_TRUE(found.ok() && found->has_value()) << tile.bytes;
            EXPECT_EQ(**found, tile.bytes);
            EXPECT_LE(leaves.bytes(), limit) << tile.bytes;
        }
    }
    // The last leaf holds 300 - 4 * 64 = 44 tiles; it fits beside one full leaf but not beside
    // two.
    EXPECT_EQ(leaves.size(), 2U);
}

// Une feuille gzip de quelques Kio qui annonce plus d'entrées que le cache n'en tient est
// refusée, et le refus est gardé : la recherche suivante ne décompresse plus rien.
TEST(TerrainPmtiles, OversizedLeafIsRefusedOnceAndRemembered) {
    std::string raw;
    ventrel_tools::push_varint(raw, MAX_PMTILES_DIRECTORY_ENTRIES + 1);
    // A directory stores four varint columns per entry, and the value 1 takes one byte in each.
    // The body thus matches the announced count, leaving the count itself as the reason for
    // refusal.
    raw.append(4 * (MAX_PMTILES_DIRECTORY_ENTRIES + 1), '\1');
    const std::string leaf = ventrel_tools::gzip_bytes(raw).value();
    ASSERT_LT(leaf.size(), 16U * 1024U);
    PmtilesLeafCache leaves(TERRAIN_LEAF_CACHE_LIMIT);
    const auto archive = archive_of(ventrel_test::pmtiles_with_raw_leaf(leaf, "x"), leaves).value();
    const auto refused = archive->tile(6, 0, 0);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "répertoire PMTiles démesuré");
    const auto remembered = archive->cached_tile_range(6, 0, 0);
    ASSERT_TRUE(remembered.has_value());
    ASSERT_FALSE(remembered->ok());
    EXPECT_EQ(remembered->error(), "répertoire PMTiles démesuré");
    // What is kept is the refusal, not the decoded entries, so it weighs almost nothing against
    // the limit.
    EXPECT_LT(leaves.bytes(), 1024U);
}

// Deux archives ouvertes aux feuilles de même position mais de contenu différent, sur un même
// cache : chacune lit les siennes.
TEST(TerrainPmtiles, ArchivesNeverShareTheirLeaves) {
    std::vector<ventrel_test::NumberedTile> first = level6_tiles("t");
    std::vector<ventrel_test::NumberedTile> second = first;
    // Directory numbers are stored as differences, so shifting all of them by one changes only the
    // first. The leaves keep the same place and length, and a cache keyed on position alone would
    // mix them up.
    for (auto& tile : second) ++tile.id;
    const std::string a = ventrel_test::pmtiles_with_leaves(first, first.size());
    const std::string b = ventrel_test::pmtiles_with_leaves(second, second.size());
    // Une seule feuille chacune, de même longueur.
    ASSERT_EQ(get_u64(a, 48), get_u64(b, 48));
    PmtilesLeafCache leaves(TERRAIN_LEAF_CACHE_LIMIT);
    const auto one = archive_of(a, leaves).value();
    const auto other = archive_of(b, leaves).value();
    const auto [z, x, y] = level6_tile(first[5].id);
    // Tile 5 has number 1430 in the first archive and 1431 in the second, so 1430 must be absent
    // from the second even though the first has just cached its leaf.
    EXPECT_EQ(one->tile(z, x, y).value().value(), "t5");
    EXPECT_FALSE(other->tile(z, x, y).value().has_value());
    const auto [sz, sx, sy] = level6_tile(second[5].id);
    EXPECT_EQ(other->tile(sz, sx, sy).value().value(), "t5");
    EXPECT_EQ(leaves.size(), 2U);
}

// Les feuilles du processus sont vidées avec les caches du relief : l'archive remplacée puis
// rouverte répond ses propres tuiles, et la mémoire des anciennes est rendue.
TEST(TerrainPmtiles, LeavesAreForgottenWithTheTerrainCaches) {
    ventrel_test::TempDir dir;
    ventrel_lib::app_context::DataFolders folders;
    folders.data = dir.path();
    // The leaf cache belongs to the process and may hold leaves from earlier tests, which would
    // upset the exact counts below.
    clear_terrain_caches();
    const auto [z, x, y] = level6_tile(level6_tiles("").front().id);
    const auto write = [&](const std::string& prefix) {
        std::ofstream(dir.path() / "pays.pmtiles", std::ios::binary | std::ios::trunc)
            << ventrel_test::pmtiles_with_leaves(level6_tiles(prefix), 64);
    };
    write("avant");
    EXPECT_EQ(open_terrain_pmtiles(folders, "pays.pmtiles").value()->tile(z, x, y).value().value(), "avant0");
    EXPECT_EQ(terrain_leaf_cache().size(), 1U);
    // Clearing has to come before reopening: until then, opening the same name returns the reader
    // already shared, not the new file.
    write("après");
    clear_terrain_caches();
    EXPECT_EQ(terrain_leaf_cache().size(), 0U);
    EXPECT_EQ(terrain_leaf_cache().bytes(), 0U);
    EXPECT_EQ(open_terrain_pmtiles(folders, "pays.pmtiles").value()->tile(z, x, y).value().value(), "après0");
}

}  // namespace
