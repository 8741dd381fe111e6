/*
 * Pins down the rules that tie a layer key, a country code and a file name together. The first
 * tests cover each piece alone: the layer table, the normalising of countries, and the names of
 * files read and built. The last ones combine them into paths, where a name must stay in the
 * folder and agree with its record. Most tests walk through a table of cases and print the failing
 * input. Records and paths are built in memory, so no file has to exist.
 */
#include "geojson_data/aero_layers.hpp"

#include <gtest/gtest.h>

#include "geojson_data/installed_metadata.hpp"

namespace ventrel_lib::geojson_data {
namespace {

using namespace std::string_literals;

TEST(AeroLayers, TableOrderAndLookup) {
    std::string keys;
    // Joining the keys checks their order and their number in a single comparison; the space after
    // each key explains the one that ends the expected text.
    for (const auto& layer : AERO_LAYERS) keys += std::string(layer.key) + " ";
    EXPECT_EQ(keys, "asp apt nav rpp obs hot act itv ");
    // ASSERT stops the test here if the layer is missing, before the lines below use the pointer.
    ASSERT_NE(aero_layer("itv"), nullptr);
    EXPECT_EQ(aero_layer("itv")->label, "Itinéraires VFR");
    EXPECT_FALSE(aero_layer("itv")->openaip);
    // The lookup is exact: it neither folds case nor trims blanks, unlike the normalising of
    // countries.
    EXPECT_EQ(aero_layer("ITV"), nullptr);
    EXPECT_EQ(aero_layer(" asp"), nullptr);
    EXPECT_EQ(aero_layer(""), nullptr);
}

// An absent country means FR, but an empty one is refused. Blanks around the code are trimmed,
// including the no-break space and U+2003, while a blank inside is not. The accented capital takes
// two bytes in UTF-8, so counting bytes alone would wrongly accept it as two letters.
TEST(AeroLayers, NormalizeCountry) {
    const struct {
        std::optional<std::string> given;
        std::optional<std::string> code;
    } cases[] = {
        {std::nullopt, "FR"}, {" be\t", "BE"}, {"fr", "FR"}, {"\u00a0ch\u2003", "CH"}, {"", std::nullopt},
        {"F", std::nullopt},  {"FRA", std::nullopt}, {"F1", std::nullopt}, {"\u00c9", std::nullopt},
        {"f r", std::nullopt},
    };
    for (const auto& c : cases) {
        auto code = normalize_country(c.given);
        if (c.code) {
            ASSERT_TRUE(code) << c.given.value_or("(absent)");
            EXPECT_EQ(*code, *c.code);
        } else {
            // Reading the given value directly is fine here, because the only case without one
            // expects a code and takes the other branch.
            ASSERT_FALSE(code) << *c.given;
            EXPECT_EQ(code.error(), "code pays invalide: utilisez 2 lettres, ex. FR, CH, BE");
        }
    }
}

// The case of the country prefix is free, but the layer key and the extension must match exactly.
// A known key is also required, so "fr_xyz.geojson" gives no country, and neither does a temporary
// file with an added ".tmp".
TEST(AeroLayers, CountryOfALayerFileName) {
    const struct {
        const char* name;
        std::optional<std::string> country;
    } cases[] = {
        {"fr_asp.geojson", "FR"},         {"FR_asp.geojson", "FR"},         {"Fr_nav.geojson", "FR"},
        {"ch_itv.geojson", "CH"},         {"fr_xyz.geojson", std::nullopt}, {"fr_asp.geojson.tmp", std::nullopt},
        {"fr_ASP.geojson", std::nullopt}, {"fr_asp.GEOJSON", std::nullopt}, {"fr_asp_x.geojson", std::nullopt},
        {"fra_asp.geojson", std::nullopt}, {" fr_asp.geojson", std::nullopt}, {"1f_asp.geojson", std::nullopt},
        {"metadata.json", std::nullopt},  {"fr_asp", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(supported_geojson_country(c.name), c.country) << c.name;
}

// A valid country in the record wins over the file name: " ch " gives CH even with a French file.
// An invalid one such as "France" falls back to the file name, where a bare "de" is enough to give
// DE. When neither helps, there is no country.
TEST(AeroLayers, CountryOfAnInstalledRecord) {
    const struct {
        std::optional<std::string> country;
        const char* file;
        std::optional<std::string> expected;
    } cases[] = {
        {" ch ", "fr_asp.geojson", "CH"},
        {"France", "fr_asp.geojson", "FR"},
        {std::nullopt, "asp.geojson", std::nullopt},
        {std::nullopt, "de", "DE"},
        {"", "metadata.json", std::nullopt},
    };
    for (const auto& c : cases) {
        InstalledFileMeta record;
        record.country = c.country;
        record.file = c.file;
        EXPECT_EQ(country_for_installed(record), c.expected) << c.file;
    }
}

TEST(AeroLayers, LayerFileName) {
    // The country arrives in capitals and goes into the file name in lower case, while the key and
    // the label come unchanged from the layer.
    const auto named = layer_file_name("CH", *aero_layer("itv"));
    EXPECT_EQ(named.file, "ch_itv.geojson");
    EXPECT_EQ(named.key, "itv");
    EXPECT_EQ(named.label, "Itinéraires VFR");
}

// Mêmes règles que les fichiers de cartes : le chemin reste dans le dossier.
TEST(AeroLayers, SafeFilePath) {
    const std::filesystem::path folder = "/données/geojson";
    auto accepted = safe_geojson_file_path(folder, "fr_asp.geojson");
    ASSERT_TRUE(accepted);
    EXPECT_EQ(*accepted, folder / "fr_asp.geojson");
    // The "s" suffix keeps the zero byte inside its name; a plain literal would end at "fr".
    // Encoded forms are listed because they hide a step upwards: "%252e%252e" decodes to "%2e%2e",
    // and a second decoding gives "..".
    const std::string refused[] = {
        "",   ".",  "..", "sub/fr_asp.geojson", "fr_asp.geojson/", "/etc/passwd", "..\\fr_asp.geojson",
        "fr\0asp.geojson"s, "fr\nasp.geojson", "%2e%2e", "%2E%2e", "..%2Ffr_asp.geojson", "%252e%252e",
        "fr\xff_asp.geojson",
    };
    for (const auto& name : refused) {
        auto path = safe_geojson_file_path(folder, name);
        ASSERT_FALSE(path) << name;
        // The message starts with the refused name, compared as a full string, so control bytes
        // and bytes that are not UTF-8 must come through unchanged.
        EXPECT_EQ(path.error(), name + ": nom de fichier invalide");
    }
}

// Un enregistrement ne mène qu'au fichier de calque de son pays et de sa clé.
TEST(AeroLayers, InstalledLayerPath) {
    const std::filesystem::path folder = "/d";
    // A record without a country is accepted on its file name alone. Otherwise country, key and
    // name must agree: CH with "fr_asp.geojson" fails on the country, and "apt" with the same file
    // fails on the key.
    const struct {
        const char* key;
        std::optional<std::string> country;
        const char* file;
        bool accepted;
    } cases[] = {
        {"asp", "FR", "fr_asp.geojson", true},
        {"asp", std::nullopt, "fr_asp.geojson", true},
        {"nav", "FR", "Fr_nav.geojson", true},
        {"asp", "FR", "metadata.json", false},
        {"asp", "FR", "fr_asp.geojson.tmp", false},
        {"asp", "CH", "fr_asp.geojson", false},
        {"apt", "FR", "fr_asp.geojson", false},
        {"asp", "FR", "../fr_asp.geojson", false},
        {"asp", "FR", "%2e%2e", false},
    };
    for (const auto& c : cases) {
        InstalledFileMeta record;
        record.key = c.key;
        record.country = c.country;
        record.file = c.file;
        auto path = installed_layer_path(folder, record);
        EXPECT_EQ(path.ok(), c.accepted) << c.file;
        if (path) {
            // The path keeps the spelling of the record: "Fr_nav.geojson" gives
            // "/d/Fr_nav.geojson". Rebuilding the name in lower case would miss the file on a file
            // system that tells cases apart.
            EXPECT_EQ(*path, folder / c.file);
        }
    }
}

}  // namespace
}  // namespace ventrel_lib::geojson_data
