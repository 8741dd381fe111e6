/*
 * Pins down how names and keys received from outside become local paths or download addresses, and
 * which ones are refused. One file name, a distributed artefact, a partial download, an object key
 * and a font range each have their own function, and each refusal comes back as an error value
 * whose message is checked. The path and address tests work on text alone, while the last test
 * creates real folders, because font_path and data_root give nothing until the data root has been
 * set up.
 */
#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "oaci_data/data_root.hpp"
#include "oaci_data/paths.hpp"

#include "common/utf8.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ventrel_lib::oaci_data;
namespace fs = std::filesystem;

TEST(SafeName, RefusesAnythingThatCouldSteerAPath) {
    // A percent sign matters only before two hexadecimal digits, so "100%.pmtiles" and
    // "%zz.pmtiles" pass. "%252e%252e" is refused because decoding it twice gives "%2e%2e" and
    // then "..". The name with a NUL is built with its length of 11, otherwise the string would
    // stop at "fr" and test nothing.
    const struct {
        std::string name;
        bool accepted;
    } cases[] = {
        {"world.pmtiles", true},
        {"...", true},
        {"fr_2026-01.pmtiles", true},
        {"100%.pmtiles", true},
        {"%zz.pmtiles", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b.pmtiles", false},
        {"fr.pmtiles/", false},
        {"/etc/passwd", false},
        {"..\\windows", false},
        {"a\\b", false},
        {std::string("fr\0.pmtiles", 11), false},
        {"fr\n.pmtiles", false},
        {"fr\x1b.pmtiles", false},
        {"fr\x7f.pmtiles", false},
        {"%2e%2e", false},
        {"%2E%2E", false},
        {".%2e", false},
        {"%2e", false},
        {"a%2fb.pmtiles", false},
        {"a%5cb.pmtiles", false},
        {"fr%00.pmtiles", false},
        {"%252e%252e", false},
        {"a%252Fb", false},
    };
    for (const auto& c : cases) {
        auto result = safe_name(c.name);
        EXPECT_EQ(result.ok(), c.accepted) << '"' << c.name << '"';
        // EXPECT_EQ does not stop the loop, so both sides are tested again before reading an error
        // or a value that may not be there.
        if (!c.accepted && !result.ok()) {
            EXPECT_EQ(result.error(), "nom de fichier DATA invalide: " + c.name);
        }
        if (c.accepted && result.ok()) {
            // An accepted name comes back byte for byte: "%zz.pmtiles" is neither decoded nor
            // rewritten.
            EXPECT_EQ(*result, c.name);
        }
    }
}

TEST(DistributedArtifactPath, PlacesReliefAndArchivesByKind) {
    const fs::path root = "/racine";
    // Each row sets either expected_path or expected_error, and the null one selects the branch
    // below. The name is judged before its extension: "../fr.pmtiles" ends correctly and still
    // gets the file name error. The relief suffix is case-sensitive, so ".DEM" is refused, and a
    // ".dem" file is refused when it is not declared as relief. "?" and "#" would start a query or
    // a fragment in an address.
    const struct {
        const char* file;
        bool relief;
        const char* expected_path;
        const char* expected_error;
    } cases[] = {
        {"Copernicus_DSM_COG_30_N45_00_E006_00_DEM.dem", true,
         "/racine/terrain/Copernicus_DSM_COG_30_N45_00_E006_00_DEM.dem", nullptr},
        {"Copernicus_DSM_COG_30_N45_00_E006_00_DEM.DEM", true, nullptr,
         "relief distribué invalide: Copernicus_DSM_COG_30_N45_00_E006_00_DEM.DEM"},
        {"fr.pmtiles", false, "/racine/fr.pmtiles", nullptr},
        {"fr_peaks.geojson", false, "/racine/fr_peaks.geojson", nullptr},
        {"fr.zip", false, nullptr, "artefact OACI distribué invalide: fr.zip"},
        {"fr.dem", false, nullptr, "artefact OACI distribué invalide: fr.dem"},
        {"../fr.pmtiles", false, nullptr, "nom de fichier DATA invalide: ../fr.pmtiles"},
        {"..", true, nullptr, "nom de fichier DATA invalide: .."},
        {"%2e%2e", false, nullptr, "nom de fichier DATA invalide: %2e%2e"},
        {"fr?v=2.pmtiles", false, nullptr, "nom de fichier DATA invalide: fr?v=2.pmtiles"},
        {"fr#a.pmtiles", false, nullptr, "nom de fichier DATA invalide: fr#a.pmtiles"},
    };
    for (const auto& c : cases) {
        auto result = distributed_artifact_path(root, c.file, c.relief);
        if (c.expected_path != nullptr) {
            ASSERT_TRUE(result.ok()) << c.file << ": " << result.error();
            EXPECT_EQ(*result, fs::path(c.expected_path));
        } else {
            ASSERT_FALSE(result.ok()) << c.file;
            EXPECT_EQ(result.error(), c.expected_error);
        }
    }
}

TEST(PartialDownloadPath, IsAHiddenSibling) {
    // The partial file stays in the folder of its target, with a dot in front and ".download"
    // behind, so it no longer ends in ".pmtiles" or ".dem".
    EXPECT_EQ(*partial_download_path("/racine/fr.pmtiles"), fs::path("/racine/.fr.pmtiles.download"));
    EXPECT_EQ(*partial_download_path("/racine/terrain/n45.dem"), fs::path("/racine/terrain/.n45.dem.download"));
    // The last component is "..", which names no file; the message quotes the whole path received.
    auto refused = partial_download_path("/racine/..");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "nom de fichier invalide: /racine/..");
}

TEST(DistributionObjectUrl, JoinsWithOneSlashAndRefusesUnsafeKeys) {
    EXPECT_EQ(*distribution_object_url("https://dist.example/oaci/v1", "oaci-manifest.json"),
              "https://dist.example/oaci/v1/oaci-manifest.json");
    // However many slashes end the base, exactly one separates it from the key.
    EXPECT_EQ(*distribution_object_url("https://dist.example/oaci/v1///", "oaci-manifest.json"),
              "https://dist.example/oaci/v1/oaci-manifest.json");
    EXPECT_EQ(*distribution_object_url("https://d/", "countries/fr/fr.pmtiles"), "https://d/countries/fr/fr.pmtiles");
    // Segments encodés un à un : un blanc ou un « % » littéral ne change pas le sens de l'adresse.
    EXPECT_EQ(*distribution_object_url("https://d", "fonts/Noto Sans Bold/0-255.pbf"),
              "https://d/fonts/Noto%20Sans%20Bold/0-255.pbf");
    // "é" is two bytes in UTF-8 and becomes %C3%A9. The "%" of "100%" is not followed by two
    // hexadecimal digits, so it is a literal character and becomes %25.
    EXPECT_EQ(*distribution_object_url("https://d", "a/100%/é"), "https://d/a/100%25/%C3%A9");
    // Empty segments are refused wherever they fall (leading, doubled or trailing slash), as are
    // dot segments, plain or percent-encoded once or twice. The literal "a/b\x01" "c" is cut in
    // two because a hexadecimal escape would otherwise take the "c" as one more digit.
    for (const std::string& key : std::vector<std::string>{"", "/abs", "a//b", "a/", "./a", "a/../b", "a/..", "http://x", "a\\b",
                                  std::string("a\0b", 3), "a/%2e%2e/b", "%2E%2E", "a/%2fb", "a?x=1", "a#f",
                                  "a/b\x01" "c", "a/b\nc", "a/%252e%252e"}) {
        auto result = distribution_object_url("https://d", key);
        ASSERT_FALSE(result.ok()) << key;
        EXPECT_EQ(result.error(), "clé de distribution invalide: " + key);
    }
    // Une clé venue du dehors qui n'est pas de l'UTF-8 : le refus, lui, en est (il part en JSON).
    auto refused = distribution_object_url("https://d", "a/\xff\xfe?");
    ASSERT_FALSE(refused.ok());
    // The message cannot simply repeat this key as the others do, since 0xFF and 0xFE never occur
    // in UTF-8; only its validity is checked.
    EXPECT_TRUE(ventrel_lib::is_valid_utf8(refused.error())) << refused.error();
}

TEST(FontPath, OnlyTheFifteenAllowedCombinations) {
    // Font names are case-sensitive and a path fragment in either argument is refused. The folders
    // are empty here, yet the error is about the font: the combination is checked before the data
    // root.
    for (const auto& [font, range] : std::vector<std::pair<const char*, const char*>>{
             {"Noto Sans Medium", "0-255"},
             {"noto sans bold", "0-255"},
             {"Noto Sans Bold", "1024-1279"},
             {"Noto Sans Bold", "../0-255"},
             {"../Noto Sans Bold", "0-255"}}) {
        auto result = font_path(ventrel_lib::app_context::DataFolders{}, font, range);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "police OACI non autorisée") << font << " " << range;
    }
}

TEST(DataRoot, UnsetUntilReadyAndFontPathNeedsIt) {
    const ventrel_lib::app_context::DataFolders none;
    // The same empty folders with an allowed combination: this time the missing root is what gets
    // reported.
    auto before = font_path(none, "Noto Sans Bold", "8192-8447");
    ASSERT_FALSE(before.ok());
    EXPECT_EQ(before.error(), DATA_ROOT_NOT_INITIALISED);
    EXPECT_EQ(data_root(none).error(), DATA_ROOT_NOT_INITIALISED);

    ventrel_test::TempDir dir;
    const auto folders = ventrel_lib::data_folders_under(dir.path());
    ASSERT_TRUE(init_root(*folders.data).ok());
    // Start-up may run again over an existing installation, so a root that is already there must
    // be a success and not an error.
    ASSERT_TRUE(init_root(*folders.data).ok()) << "une seconde création garde les dossiers";
    EXPECT_TRUE(fs::is_directory(dir.path() / "data" / "terrain"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "data" / "fonts"));
    EXPECT_EQ(*data_root(folders), dir.path() / "data");
    EXPECT_EQ(*font_path(folders, "Noto Sans Bold", "8192-8447"),
              dir.path() / "data" / "fonts" / "Noto Sans Bold" / "8192-8447.pbf");
}

}  // namespace
