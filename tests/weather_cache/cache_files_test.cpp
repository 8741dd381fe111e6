/*
 * Checks the cache's storage layer without a network: which keys are accepted, how they become
 * paths and addresses, how the index is encoded, and how files are written and read back. An entry
 * is built in a fixed order: cache_paths names the files, create_data_file sizes the data file,
 * write_span fills part of it and marks the index in memory, and write_index saves that index.
 * load_index_now then accepts the pair only if the two files agree.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/setup.hpp"
#include "app_context/app_handle.hpp"
#include "support/file_bytes.hpp"
#include "support/temp_dir.hpp"
#include "weather_cache/archive_key.hpp"
#include "weather_cache/cache_files.hpp"
#include "weather_cache/cache_index.hpp"
#include "weather_cache/cache_root.hpp"

namespace {

using namespace ventrel_lib::weather_cache;
namespace fs = std::filesystem;

// Keeps the nine permission bits and drops the file type. The buffer starts zeroed, so a stat that
// fails without filling it gives 0, which matches no expected mode.
unsigned mode_of(const fs::path& path) {
    struct stat metadata {};
    ::stat(path.c_str(), &metadata);
    return metadata.st_mode & 0777;
}

TEST(WeatherArchiveKey, AcceptsOrRefusesFromTheTable) {
    // 504 letters plus the 8 bytes of the suffix make 512, the longest key accepted; the table
    // adds one byte to reach the refusal.
    const std::string longest = std::string(504, 'a') + ".pmtiles";
    struct Case {
        const char* label;
        std::string key;
        std::string accepted;  // vide : refusée
    };
    // The key with a null byte is built with its length of 16, because a plain literal would stop
    // at the null and test "runs/a" instead. The leading blanks include a two-byte no-break space,
    // so trimming has to work on characters and not on single bytes.
    const std::vector<Case> cases = {
        {"clé simple", "runs/r1/tiles/cloud-1000.pmtiles", "runs/r1/tiles/cloud-1000.pmtiles"},
        {"blancs et barres de tête", " \u00a0//runs/a.pmtiles\t", "runs/a.pmtiles"},
        {"suffixe seul", ".pmtiles", ".pmtiles"},
        {"512 octets", longest, longest},
        {"513 octets", "b" + longest, ""},
        {"deux barres", "runs//a.pmtiles", ""},
        {"segment .", "runs/./a.pmtiles", ""},
        {"segment ..", "runs/../a.pmtiles", ""},
        {"suffixe en capitales", "runs/a.PMTILES", ""},
        {"seulement des barres", "///", ""},
        {"barre inverse", "runs\\a.pmtiles", ""},
        {"octet nul", std::string("runs/a\0b.pmtiles", 16), ""},
        {"adresse", "https://x/a.pmtiles", ""},
        {"barre finale", "runs/a.pmtiles/", ""},
        {"vide", "", ""},
    };
    for (const auto& c : cases) {
        const auto result = sanitized_key(c.key);
        if (c.accepted.empty()) {
            ASSERT_FALSE(result.ok()) << c.label;
            // The message quotes the key as it was given, before blanks and leading slashes are
            // trimmed.
            EXPECT_EQ(result.error(), "clé d'archive météo invalide: " + c.key) << c.label;
        } else {
            ASSERT_TRUE(result.ok()) << c.label << " : " << result.error();
            EXPECT_EQ(*result, c.accepted) << c.label;
        }
    }
}

TEST(WeatherArchiveKey, EntryPathsAndDistributionAddress) {
    const auto paths = cache_paths("/racine", "runs/20260819T00Z-rev-1/wind/surface-1000.pmtiles");
    ASSERT_TRUE(paths.ok());
    EXPECT_EQ(paths->data, "/racine/runs/20260819T00Z-rev-1/wind/surface-1000.pmtiles.bin");
    EXPECT_EQ(paths->index, "/racine/runs/20260819T00Z-rev-1/wind/surface-1000.pmtiles.idx");
    EXPECT_EQ(index_part_path(paths->index), "/racine/runs/20260819T00Z-rev-1/wind/surface-1000.pmtiles.idx.part");
    EXPECT_EQ(cache_paths("/racine", ".pmtiles")->data, "/racine/.pmtiles.bin");
    // The byte 0xFF cannot occur in UTF-8. This refusal carries a shorter message that leaves the
    // key out.
    EXPECT_EQ(cache_paths("/racine", "a/\xff.pmtiles").error(), "clé d'archive météo invalide");

    // Addresses do not require the .pmtiles suffix, since the manifest is fetched this way too.
    // The percent sign is itself escaped, so "%2e%2e" becomes "%252e%252e" and decodes back to the
    // same text, not to "..".
    EXPECT_EQ(*weather_distribution_url("https://h/weather/v1", " /manifest.json"), "https://h/weather/v1/manifest.json");
    // Ce que la distribution relirait comme une requête, un fragment ou un « .. » reste dans le chemin.
    EXPECT_EQ(*weather_distribution_url("https://h/weather/v1", "a b/%2e%2e/x?y#z.pmtiles"),
              "https://h/weather/v1/a%20b/%252e%252e/x%3Fy%23z.pmtiles");
    for (const std::string key : {"runs/../x", "", "//", "a//b", "a\\b", "http://x"}) {
        EXPECT_EQ(weather_distribution_url("https://h/weather/v1", key).error(), "clé météo invalide: " + key) << key;
    }
}

TEST(WeatherCacheIndex, RoundTripsAndRefusesTruncatedOrForeignBytes) {
    CacheIndex index = CacheIndex::empty(1'000'000, 65'536, "\"rev-1\"");
    index.mark_written(0, 65'536);
    index.mark_written(5 * 65'536, 65'536);
    const std::string bytes = index.encode();
    // 26 fixed bytes, then the 7 bytes of the revision with its quotes, then the bitmap.
    ASSERT_EQ(bytes.size(), 26u + 7u + 2u);  // 16 blocs sur 2 octets
    EXPECT_EQ(bytes.substr(0, 8), "VRLWC001");
    const auto back = CacheIndex::decode(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->total, 1'000'000u);
    EXPECT_EQ(back->block_size, 65'536u);
    EXPECT_EQ(back->revision, "\"rev-1\"");
    EXPECT_EQ(back->bitmap, index.bitmap);
    // Bloc 5 présent : la valeur 32 de l'octet 0.
    EXPECT_EQ(static_cast<unsigned char>(back->bitmap[0]), 1u | 32u);

    // Overwrites the eight bytes of the block size, at offsets 16 to 23; a length of zero could
    // not divide an archive into blocks. The total length must also match exactly, so one byte too
    // many is refused like one too few.
    std::string zero_block = bytes;
    zero_block.replace(16, 8, std::string(8, '\0'));
    std::string foreign = bytes;
    foreign[7] = '2';
    struct Case {
        const char* label;
        std::string bytes;
    };
    for (const Case& c : std::vector<Case>{{"25 octets", bytes.substr(0, 25)},
                                           {"révision tronquée", bytes.substr(0, 30)},
                                           {"bitmap tronqué", bytes.substr(0, bytes.size() - 1)},
                                           {"un octet de trop", bytes + "x"},
                                           {"magie étrangère", foreign},
                                           {"blocs de 0 octet", zero_block}}) {
        EXPECT_FALSE(CacheIndex::decode(c.bytes)) << c.label;
    }
    // Révision mal formée : relue avec le caractère de remplacement.
    EXPECT_EQ(CacheIndex::decode(CacheIndex::empty(0, 65'536, "\"\xff\"").encode())->revision, "\"\xEF\xBF\xBD\"");
}

TEST(WeatherCacheIndex, BlockMathsAtTheArchiveEdges) {
    CacheIndex two = CacheIndex::empty(65'537, 65'536, "");
    EXPECT_EQ(two.block_count(), 2u);
    EXPECT_EQ(two.bitmap.size(), 1u);
    // One byte short of the full block, so block 0 stays absent: a block counts only when it is
    // written whole. The second block holds a single byte, which is why one byte is enough to
    // complete it below.
    two.mark_written(0, 65'535);
    EXPECT_FALSE(two.block_present(0));
    two.mark_written(65'536, 1);  // atteint la fin de l'archive
    EXPECT_TRUE(two.block_present(1));
    EXPECT_EQ(two.cached_bytes(), 1u);
    two.mark_written(0, 70'000);  // au-delà de la fin : le bloc 0 seul, sans débordement
    EXPECT_EQ(two.cached_bytes(), 65'537u);
    EXPECT_TRUE(two.range_present(0, 65'536));

    const CacheIndex none = CacheIndex::empty(0, 65'536, "");
    EXPECT_EQ(none.block_count(), 0u);
    EXPECT_TRUE(none.bitmap.empty());
    EXPECT_EQ(none.cached_bytes(), 0u);

    CacheIndex far = CacheIndex::empty(100, 65'536, "");
    // In 64 bits this offset plus 10 wraps round to 8, which looks like an end inside the 100-byte
    // archive. The write must mark nothing.
    far.mark_written(std::numeric_limits<std::uint64_t>::max() - 1, 10);
    EXPECT_EQ(far.cached_bytes(), 0u);
}

TEST(WeatherCacheFiles, WritesReadsAndTreatsInconsistentEntriesAsAbsent) {
    ventrel_test::TempDir dir;
    const auto paths = *cache_paths(dir.path(), "runs/r1/a.pmtiles");
    CacheIndex index = CacheIndex::empty(65'537, 65'536, "\"r\"");
    ASSERT_TRUE(create_data_file(paths, index.total).ok());
    // Writes the one byte of block 1 and marks it in `index`, so the index has to be saved after
    // this call for the block to be found on reload.
    ASSERT_TRUE(write_span(paths.data, index, 65'536, "Z").ok());
    ASSERT_TRUE(write_index(paths.index, index).ok());
    EXPECT_FALSE(fs::exists(index_part_path(paths.index)));
    EXPECT_EQ(mode_of(paths.data), 0600u);
    EXPECT_EQ(mode_of(paths.index), 0600u);
    EXPECT_EQ(mode_of(paths.data.parent_path()), 0700u);
    EXPECT_EQ(mode_of(dir.path() / "runs"), 0700u);

    const auto loaded = load_index_now(paths);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->index.block_present(1));
    EXPECT_EQ(*read_span(paths.data, 65'536, 65'536), "Z");
    EXPECT_EQ(*read_span(paths.data, 65'536, 3), "Z");  // fin avant le début : un octet
    // The file's last offset is 65,536, so this range passes the end by one byte and gives an
    // error, not a shortened result.
    EXPECT_TRUE(read_span(paths.data, 65'536, 65'537).error().starts_with("lecture du cache météo impossible: "));

    // Le fichier de données ne fait plus `total` : l'entrée est absente, rien n'est supprimé.
    fs::resize_file(paths.data, 10);
    EXPECT_FALSE(load_index_now(paths));
    EXPECT_TRUE(fs::exists(paths.index));
    fs::remove(paths.data);
    EXPECT_FALSE(load_index_now(paths));

    // Un échec d'écriture ne marque rien.
    CacheIndex untouched = CacheIndex::empty(65'537, 65'536, "");
    // The data file was removed above, and write_span does not create it again, so the open fails.
    EXPECT_TRUE(write_span(paths.data, untouched, 0, "x").error().starts_with("ouverture du cache météo impossible: "));
    EXPECT_EQ(untouched.cached_bytes(), 0u);
}

TEST(WeatherCacheRoot, IsPrivate) {
    ventrel_test::TempDir dir;
    const auto data_dir = dir.path() / "profil";
    const auto root = init_weather_cache(data_dir);
    ASSERT_TRUE(root.ok()) << root.error();
    EXPECT_EQ(mode_of(*root), 0700u);
}

}  // namespace
