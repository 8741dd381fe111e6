/*
 * Checks the JSON form of the install record in both directions, working on text in memory. The
 * parser tests pin which keys are required, which may be missing, and the exact error with its
 * location; the writer tests compare the whole output, so key order, indentation and escaping are
 * part of the contract. The last test covers the file functions when no data root is set.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "oaci_data/installed_metadata.hpp"

namespace {

using namespace ventrel_lib::oaci_data;

// Values are given by position, in the same order as the keys of the written text. Each one is
// different, so two swapped fields would show in the output.
CountryInstall full_install() {
    return {"fr.pmtiles",           "distribution:fr-3",      {"n45.dem", "n46.dem"},
            "fr_terrarium.pmtiles", "fr_hypsometric.pmtiles", {"fr_aggl_a.geojson", "fr_aggl_b.geojson"},
            "fr_peaks.geojson",     "fr_rail.geojson"};
}

// pmtiles, terrainFiles and agglomerationFiles suffice for an entry; missing text keys become
// empty strings. Unknown keys are skipped even when null or repeated. A repeated country code is
// accepted and its last entry is kept, so "a" then "b" gives "b".
TEST(ParseOaciMetadata, ReadsListedKeysStrictlyAndSkipsTheOthers) {
    const struct {
        const char* name;
        std::string text;
        std::function<void(const OaciMetadata&)> check;
    } cases[] = {
        {"objet de pays vide", R"({"countries":{}})",
         [](const OaciMetadata& m) {
             EXPECT_TRUE(m.countries.empty());
             EXPECT_EQ(m.world_build, "");
         }},
        {"entrée sans peakFile ni chaînes facultatives",
         R"({"countries":{"FR":{"pmtiles":"fr.pmtiles","terrainFiles":[],"agglomerationFiles":["a","b"]}},"worldBuild":"distribution:w"})",
         [](const OaciMetadata& m) {
             // at() throws when the entry is missing, where operator[] could not be used on a
             // const map.
             const CountryInstall& fr = m.countries.at("FR");
             EXPECT_EQ(fr.peak_file, "");
             EXPECT_EQ(fr.source_build, "");
             EXPECT_EQ(fr.terrain_terrarium, "");
             EXPECT_EQ(fr.agglomeration_files, (std::vector<std::string>{"a", "b"}));
             EXPECT_EQ(m.world_build, "distribution:w");
         }},
        {"clés inconnues ignorées, même nulles ou répétées",
         R"({"v":null,"countries":{"FR":{"notes":"x","notes":null,"pmtiles":"fr.pmtiles","terrainFiles":["t"],"agglomerationFiles":[]}}})",
         [](const OaciMetadata& m) { EXPECT_EQ(m.countries.at("FR").terrain_files, std::vector<std::string>{"t"}); }},
        {"code répété : la dernière entrée l'emporte",
         R"({"countries":{"FR":{"pmtiles":"a","terrainFiles":[],"agglomerationFiles":[]},"FR":{"pmtiles":"b","terrainFiles":[],"agglomerationFiles":[]}}})",
         [](const OaciMetadata& m) { EXPECT_EQ(m.countries.at("FR").pmtiles, "b"); }},
    };
    for (const auto& c : cases) {
        auto metadata = parse_oaci_metadata(c.text);
        // ASSERT, because the next line dereferences the result, which holds a record only on
        // success.
        ASSERT_TRUE(metadata.ok()) << c.name << ": " << metadata.error();
        c.check(*metadata);
    }
}

// Null is not the same as absent: worldBuild and peakFile may be left out but not set to null. A
// known key given twice is refused even when both values agree. Locations are paths from the root
// with indexes from zero, so the number 1 in ["a",1] is reported at /terrainFiles/1. Trailing text
// is placed by column from one: the object {"countries":{}} takes 16 characters, so the x stands
// in column 17.
TEST(ParseOaciMetadata, RefusesMissingRequiredKeysWrongTypesAndNull) {
    const struct {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        {"texte après l'objet", R"({"countries":{}}x)", "trailing characters at line 1 column 17"},
        {"pas un objet", R"([{}, ""])", "invalid type: array, expected an object at /"},
        {"countries absent", R"({"worldBuild":""})", "missing field `countries` at /"},
        {"worldBuild null", R"({"countries":{},"worldBuild":null})",
         "invalid type: null, expected a string at /worldBuild"},
        {"worldBuild répété", R"({"countries":{},"worldBuild":"a","worldBuild":"a"})",
         "duplicate field `worldBuild` at /"},
        {"entrée sans terrainFiles", R"({"countries":{"FR":{"pmtiles":"fr.pmtiles","agglomerationFiles":[]}}})",
         "missing field `terrainFiles` at /countries/FR"},
        {"entrée sans pmtiles", R"({"countries":{"FR":{"terrainFiles":[],"agglomerationFiles":[]}}})",
         "missing field `pmtiles` at /countries/FR"},
        {"nom de relief qui n'est pas un texte",
         R"({"countries":{"FR":{"pmtiles":"p","terrainFiles":["a",1],"agglomerationFiles":[]}}})",
         "invalid type: unsigned integer, expected a string at /countries/FR/terrainFiles/1"},
        {"peakFile null",
         R"({"countries":{"FR":{"pmtiles":"p","terrainFiles":[],"agglomerationFiles":[],"peakFile":null}}})",
         "invalid type: null, expected a string at /countries/FR/peakFile"},
    };
    for (const auto& c : cases) {
        auto metadata = parse_oaci_metadata(c.text);
        ASSERT_FALSE(metadata.ok()) << c.name;
        EXPECT_EQ(metadata.error(), c.error) << c.name;
    }
}

TEST(OaciMetadataText, WritesEveryKeyInItsFixedOrderIndentedByTwoSpaces) {
    // An empty record still writes both keys, and the text ends at the closing brace without a
    // newline.
    EXPECT_EQ(*oaci_metadata_text({}), "{\n  \"countries\": {},\n  \"worldBuild\": \"\"\n}");

    OaciMetadata metadata;
    metadata.countries["FR"] = full_install();
    metadata.world_build = "distribution:2026.01";
    // Spaces and line breaks inside the raw literal belong to the expected text, so reindenting
    // these lines with the code would break the comparison.
    EXPECT_EQ(*oaci_metadata_text(metadata), R"({
  "countries": {
    "FR": {
      "pmtiles": "fr.pmtiles",
      "sourceBuild": "distribution:fr-3",
      "terrainFiles": [
        "n45.dem",
        "n46.dem"
      ],
      "terrainTerrarium": "fr_terrarium.pmtiles",
      "terrainHypsometric": "fr_hypsometric.pmtiles",
      "agglomerationFiles": [
        "fr_aggl_a.geojson",
        "fr_aggl_b.geojson"
      ],
      "peakFile": "fr_peaks.geojson",
      "railwayFile": "fr_rail.geojson"
    }
  },
  "worldBuild": "distribution:2026.01"
})");
}

TEST(OaciMetadataText, KeepsEmptyValuesAndWritesTextAsUtf8) {
    OaciMetadata metadata;
    metadata.countries["CH"] = {"ch \"é\"\\.pmtiles", "", {}, "", "", {}, "", ""};
    EXPECT_EQ(*oaci_metadata_text(metadata), R"({
  "countries": {
    "CH": {
      "pmtiles": "ch \"é\"\\.pmtiles",
      "sourceBuild": "",
      "terrainFiles": [],
      "terrainTerrarium": "",
      "terrainHypsometric": "",
      "agglomerationFiles": [],
      "peakFile": "",
      "railwayFile": ""
    }
  },
  "worldBuild": ""
})");
}

TEST(OaciMetadataText, RefusesTextThatIsNotUtf8) {
    OaciMetadata metadata;
    // The byte 0xFF cannot occur in UTF-8, so writing must fail instead of producing a file the
    // parser would reject.
    metadata.world_build = "\xff";
    auto text = oaci_metadata_text(metadata);
    ASSERT_FALSE(text.ok());
    EXPECT_NE(text.error().find("UTF-8"), std::string::npos) << text.error();
}

// Reading and writing differ without a root: a read gives the empty record, as if nothing were
// installed, while a write reports an error because its data would be lost.
TEST(InstalledMetadataWithoutRoot, ReadsEmptyAndRefusesToWrite) {
    const ventrel_lib::app_context::DataFolders none;
    EXPECT_EQ(read_metadata(none), OaciMetadata{});
    auto written = write_metadata(none, {});
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "dossier DATA OACI non initialisé");
}

}  // namespace
