/*
 * Tests the search for the ventrel_support layer in a PMTiles file's JSON metadata, and the limits
 * set on reading it. Each case builds a small but complete archive in memory, changes one thing,
 * writes it to a temporary file and questions it. pmtiles_has_support_layer answers false for any
 * failure, so read_pmtiles_metadata is called as well where the reason matters. Sizes are limited
 * twice: on the stored block and on its inflated content.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <optional>
#include <string>

#include "oaci_support_layers/pmtiles_support_layer.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ventrel_lib::oaci_support_layers;
namespace fs = std::filesystem;

// PMTiles compression codes. Cases below also pass 0, 3 and 4 directly, as codes the reader does
// not handle.
constexpr std::uint8_t NONE = 1;
constexpr std::uint8_t GZIP = 2;

std::string gzip(const std::string& text) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size for the parameters just set, so it is called after
    // the initialisation, and a single Z_FINISH call is sure to complete. The string is cut to the
    // real length afterwards.
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Overwrites 8 bytes in place, low byte first; the string must already reach at + 8.
void put_u64(std::string& bytes, std::size_t at, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put_i32(std::string& bytes, std::size_t at, std::int32_t value) {
    // Shifts are done on the unsigned bits, which keeps two's complement: -1800000000 is
    // 0x94B62E00, written 00 2E B6 94.
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// Archive PMTiles v3 complète d'une tuile : en-tête, répertoire racine, métadonnées, tuile. La
// longueur de métadonnées annoncée est la vraie, sauf si `announced` la donne.
std::string archive(const std::string& metadata, std::uint8_t compression = NONE, std::uint8_t version = 3,
                    std::optional<std::uint64_t> announced = std::nullopt) {
    // Une entrée : numéro 0, série 1, longueur de la tuile, décalage 0 (écrit + 1).
    const std::string tile = "\x1A\x02\x78\x02";
    std::string directory = {'\x01', '\x00', '\x01', static_cast<char>(tile.size()), '\x01'};
    std::string stored_metadata = metadata;
    // Other codes than GZIP leave the blocks uncompressed and change the header alone: the
    // "brotli" and "zstd" cases test the announced code, not such data.
    if (compression == GZIP) {
        directory = gzip(directory);
        stored_metadata = gzip(metadata);
    }
    std::string header(PMTILES_HEADER_BYTES, '\0');
    header.replace(0, 7, "PMTiles");
    header[7] = static_cast<char>(version);
    // Blocks follow each other without gaps. Uncompressed, the directory takes 5 bytes after the
    // 127 of the header, so the metadata start at 132.
    const std::uint64_t directory_at = PMTILES_HEADER_BYTES;
    const std::uint64_t metadata_at = directory_at + directory.size();
    const std::uint64_t tiles_at = metadata_at + stored_metadata.size();
    put_u64(header, 8, directory_at);
    put_u64(header, 16, directory.size());
    put_u64(header, 24, metadata_at);
    // Only the announced length changes; the tile offset still comes from the real one, so the
    // rest of the archive stays coherent.
    put_u64(header, 32, announced.value_or(stored_metadata.size()));
    put_u64(header, 40, tiles_at);  // aucun répertoire feuille
    put_u64(header, 48, 0);
    put_u64(header, 56, tiles_at);
    put_u64(header, 64, tile.size());
    // Counts of addressed tiles, directory entries and distinct contents: one of each.
    put_u64(header, 72, 1);
    put_u64(header, 80, 1);
    put_u64(header, 88, 1);
    header[96] = 1;  // tuiles rangées
    header[97] = static_cast<char>(compression);
    header[98] = static_cast<char>(NONE);
    header[99] = 1;  // tuiles vectorielles
    // Bounds in ten-millionths of a degree: longitudes ±180, latitudes ±85.
    put_i32(header, 102, -1'800'000'000);
    put_i32(header, 106, -850'000'000);
    put_i32(header, 110, 1'800'000'000);
    put_i32(header, 114, 850'000'000);
    return header + directory + stored_metadata + tile;
}

// The name is fixed, so each call replaces the archive of the previous case.
fs::path write_archive(const ventrel_test::TempDir& dir, const std::string& bytes) {
    const fs::path path = dir.path() / "fr.pmtiles";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

// Elements are inserted as raw JSON, which lets a case put in strings, numbers or null, or break
// the syntax.
std::string layers(const std::string& elements) { return R"({"name":"fr","vector_layers":[)" + elements + "]}"; }

// The layer counts when an object of the vector_layers array has exactly this text as its id. Near
// names, the name found elsewhere and other shapes do not count, but a foreign element does not
// stop the search. Metadata that are not valid JSON or UTF-8 give false.
TEST(PmtilesSupportLayer, LooksForTheExactLayerIdInTheMetadata) {
    ventrel_test::TempDir dir;
    const struct {
        const char* label;
        std::string metadata;
        std::uint8_t compression;
        bool expected;
    } cases[] = {
        {"roads et appui", layers(R"({"id":"roads"},{"id":"ventrel_support","fields":{}})"), NONE, true},
        {"roads seule", layers(R"({"id":"roads"})"), NONE, false},
        {"suffixe", layers(R"({"id":"ventrel_support_v2"})"), NONE, false},
        {"majuscules", layers(R"({"id":"VENTREL_SUPPORT"})"), NONE, false},
        {"id non textuel", layers(R"({"id":["ventrel_support"]})"), NONE, false},
        {"élément texte", layers(R"("ventrel_support",{"id":"roads"})"), NONE, false},
        {"après un élément étranger", layers(R"(7,null,{"id":"ventrel_support"})"), NONE, true},
        {"objet au lieu d'un tableau", R"({"vector_layers":{"id":"ventrel_support"}})", NONE, false},
        {"sans vector_layers", R"({"name":"ventrel_support"})", NONE, false},
        {"métadonnées tableau", R"([{"id":"ventrel_support"}])", NONE, false},
        {"JSON invalide", R"({"vector_layers":[{"id":"ventrel_support"})", NONE, false},
        {"UTF-8 invalide", layers("{\"id\":\"ventrel_support\",\"n\":\"\xC3\"}"), NONE, false},
        {"gzip", layers(R"({"id":"ventrel_support"})"), GZIP, true},
        {"brotli", layers(R"({"id":"ventrel_support"})"), 3, false},
        {"zstd", layers(R"({"id":"ventrel_support"})"), 4, false},
        {"compression non dite", layers(R"({"id":"ventrel_support"})"), 0, false},
    };
    for (const auto& c : cases) {
        const auto path = write_archive(dir, archive(c.metadata, c.compression));
        EXPECT_EQ(pmtiles_has_support_layer(path), c.expected) << c.label;
    }
}

TEST(PmtilesSupportLayer, ForeignDamagedOrMissingFilesHaveNoSupportLayer) {
    ventrel_test::TempDir dir;
    const std::string supported = layers(R"({"id":"ventrel_support"})");
    // Le bloc annoncé s'arrête avant la fin du flux gzip.
    const std::string truncated_gzip = archive(supported, GZIP, 3, gzip(supported).size() - 10);
    // Somme de contrôle du flux (avant-derniers octets des métadonnées, la tuile en a 4) altérée.
    std::string damaged_gzip = archive(supported, GZIP);
    // Skips the 4-byte tile, then goes 6 back into the 8-byte gzip trailer, whose first half is
    // the CRC: its third byte is flipped. The data still inflate and just the final check fails.
    damaged_gzip[damaged_gzip.size() - 4 - 6] ^= 0x55;
    const struct {
        const char* label;
        std::string bytes;
        // nullptr: the read must fail, but its message is not fixed. The archive cut at 150 bytes
        // keeps 18 bytes of metadata, so its header and directory are whole.
        const char* error;
    } cases[] = {
        {"version 2", archive(supported, NONE, 2), "en-tête PMTiles v3 attendu"},
        {"autre format", "\x89PNG\r\n\x1A\n" + std::string(200, '\0'), "en-tête PMTiles v3 attendu"},
        {"126 octets", archive(supported).substr(0, 126), "fin de fichier avant 127 octets"},
        {"fichier vide", "", "fin de fichier avant 127 octets"},
        {"métadonnées coupées", archive(supported).substr(0, 150), nullptr},
        {"gzip tronqué", truncated_gzip, "flux gzip tronqué"},
        {"gzip abîmé", damaged_gzip, "incorrect data check"},
        {"brotli", archive(supported, 3), "compression interne 3 non gérée"},
    };
    for (const auto& c : cases) {
        const auto path = write_archive(dir, c.bytes);
        EXPECT_FALSE(pmtiles_has_support_layer(path)) << c.label;
        const auto metadata = read_pmtiles_metadata(path);
        ASSERT_FALSE(metadata.ok()) << c.label;
        if (c.error != nullptr) {
            EXPECT_EQ(metadata.error(), c.error) << c.label;
        }
    }
    EXPECT_FALSE(pmtiles_has_support_layer(dir.path() / "absent.pmtiles"));
    // A directory in place of a file is also answered with false.
    EXPECT_FALSE(pmtiles_has_support_layer(dir.path()));
}

TEST(PmtilesSupportLayer, ReadsMetadataUpTo16MiBAndNoMore) {
    ventrel_test::TempDir dir;
    const std::string head = layers(R"({"id":"ventrel_support"})");
    // The limit is inclusive: exactly 16 MiB is read and the layer found, one byte more is refused
    // although the JSON is just as valid.
    for (const std::uint64_t size : {MAX_METADATA_BYTES, MAX_METADATA_BYTES + 1}) {
        // Des blancs après l'objet : un JSON valide de la taille voulue.
        const std::string metadata = head + std::string(size - head.size(), ' ');
        const auto path = write_archive(dir, archive(metadata));
        EXPECT_EQ(pmtiles_has_support_layer(path), size == MAX_METADATA_BYTES) << size;
        if (size > MAX_METADATA_BYTES) {
            EXPECT_EQ(read_pmtiles_metadata(path).error(), "métadonnées démesurées");
        }
    }
    // Une longueur démesurée n'est même pas lue : l'archive n'a pas ces octets.
    const auto announced = write_archive(dir, archive(head, NONE, 3, 0xFFFF'FFFF'FFFF'FFFF));
    EXPECT_EQ(read_pmtiles_metadata(announced).error(), "métadonnées démesurées");
}

TEST(PmtilesSupportLayer, AGzipBombIsStoppedAtTheInflatedLimit) {
    ventrel_test::TempDir dir;
    const std::string head = layers(R"({"id":"ventrel_support"})");
    // The layer comes first and the blanks keep the JSON valid, so a negative answer can be put
    // down to size. The total exceeds the inflated limit by the length of `head`.
    const std::string metadata = head + std::string(MAX_INFLATED_METADATA_BYTES, ' ');
    const auto path = write_archive(dir, archive(metadata, GZIP));
    // Makes sure that the stored block passes the first limit, so the refusal below comes from
    // inflation.
    EXPECT_LT(fs::file_size(path), MAX_METADATA_BYTES);
    EXPECT_FALSE(pmtiles_has_support_layer(path));
    EXPECT_EQ(read_pmtiles_metadata(path).error(), "métadonnées démesurées");
}

}  // namespace
