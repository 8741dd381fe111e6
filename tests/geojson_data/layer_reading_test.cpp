/*
 * Checks the text served for a layer key, from merging the files of several countries to what is
 * answered when no file can be used. Tests put layer files in the folder, store matching records,
 * then read by key. The reading first brings the records into agreement with the folder, so both
 * the files present and the stored records influence the answer. Three kinds of answer are kept
 * apart: an empty string, an empty collection and an error.
 */
#include "geojson_data/layer_reading.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "geojson_data/installed_metadata.hpp"
#include "geojson_data/aero_folder.hpp"

namespace ventrel_lib::geojson_data {
namespace {

namespace fs = std::filesystem;

// Gathers the feature shapes that merging treats differently: one that already has a
// _ventrelCountry, one without properties, one whose properties are null, and a bare number. The
// name member at the top level is expected to disappear.
constexpr const char* FRENCH_ASP = R"({"type":"FeatureCollection","ventrel":{"airac":"2026-09-03","layer":"asp"},
  "name":"dropped","features":[
  {"type":"Feature","id":"é","geometry":{"type":"Point","coordinates":[2.5, 48.10]},
   "properties":{"name":"LFPG","_ventrelCountry":"XX"}},
  {"type":"Feature","geometry":null},
  {"type":"Feature","geometry":null,"properties":null},
  7
]})";
// The top-level members come in another order than in the French text, and the ventrel block
// carries an attribution but no layer, so neither arrangement may be assumed.
constexpr const char* SWISS_ASP = R"({"features":[{"type":"Feature","properties":{"z":1,"a":1e2}}],
  "ventrel":{"airac":"2026-08-06","attribution":"openAIP"},"type":"FeatureCollection"})";

class LayerReadingTest : public ventrel_test::AeroFolderTest {
protected:
    // Returns void because ASSERT_TRUE requires it. A failed write ends this helper and marks the
    // test as failed, but the test itself goes on.
    void records(std::vector<InstalledFileMeta> files, std::optional<std::string> country = std::nullopt) {
        ASSERT_TRUE(write_metadata(folders, InstalledMetadata{std::move(country), std::nullopt, std::move(files)}));
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; the
    // placeholder then makes later comparisons fail visibly.
    std::string read(std::string_view key) {
        auto text = read_geojson_text(folders, key);
        EXPECT_TRUE(text) << key << ": " << text.error();
        return text ? *text : "(échec)";
    }
};

using ventrel_test::installed_record;

TEST_F(LayerReadingTest, MergesTwoCountriesByteExactInRecordOrder) {
    put("fr_asp.geojson", FRENCH_ASP);
    put("ch_asp.geojson", SWISS_ASP);
    // Hors de l'ordre canonique : rien ne change à la remise en accord, l'ordre du fichier compte.
    records({installed_record("asp", "FR", "fr_asp.geojson"), installed_record("asp", std::nullopt, "ch_asp.geojson")});
    // The French country overwrites the "XX" found in the file, and the Swiss one is known
    // although its record names no country. Missing properties are created to hold the added
    // members, while null properties and the bare 7 pass unchanged. Object members come out
    // sorted, and numbers are rewritten: 48.10 as 48.1, 1e2 as 100.0.
    EXPECT_EQ(read("asp"),
              R"({"features":[)"
              R"({"geometry":{"coordinates":[2.5,48.1],"type":"Point"},"id":"é",)"
              R"("properties":{"_ventrelAirac":"2026-09-03",)"
              R"("_ventrelCountry":"FR","_ventrelSourceFile":"fr_asp.geojson","name":"LFPG"},"type":"Feature"},)"
              R"({"geometry":null,"properties":{"_ventrelAirac":"2026-09-03","_ventrelCountry":"FR",)"
              R"("_ventrelSourceFile":"fr_asp.geojson"},"type":"Feature"},)"
              R"({"geometry":null,"properties":null,"type":"Feature"},)"
              R"(7,)"
              R"({"properties":{"_ventrelAirac":"2026-08-06","_ventrelAttribution":"openAIP","_ventrelCountry":"CH",)"
              R"("_ventrelSourceFile":"ch_asp.geojson","a":100.0,"z":1},"type":"Feature"})"
              R"(],"type":"FeatureCollection"})");
}

// Un fichier fautif d'un pays est laissé de côté, dit en français ; les autres pays sont servis.
TEST_F(LayerReadingTest, OneCorruptCountryFileLeavesTheOthersServed) {
    // The faults are truncated JSON, a top-level array, a wrong type, features that are not an
    // array, and a byte that is not UTF-8. Each message is a fragment to search for, because
    // parser detail may follow it.
    const struct {
        const char* text;
        const char* message;
    } faults[] = {
        {R"({"type":"FeatureCollection","features":[)", "fr_asp.geojson: JSON invalide: "},
        {"[1,2]", "fr_asp.geojson: GeoJSON FeatureCollection attendu"},
        {R"({"type":"Feature","features":[]})", "fr_asp.geojson: GeoJSON FeatureCollection attendu"},
        {R"({"type":"FeatureCollection","features":{}})", "fr_asp.geojson: tableau features attendu"},
        {"{\"type\":\"FeatureCollection\",\"features\":[\"\xff\"]}", "UTF-8 invalide"},
    };
    for (const auto& fault : faults) {
        put("fr_asp.geojson", fault.text);
        // The Swiss file is put back on each pass because the second half of the loop deletes it.
        put("ch_asp.geojson", SWISS_ASP);
        records({installed_record("asp", "FR", "fr_asp.geojson"), installed_record("asp", "CH", "ch_asp.geojson")});
        testing::internal::CaptureStderr();
        const std::string answer = read("asp");
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(answer.find("\"_ventrelCountry\":\"CH\""), std::string::npos) << fault.text;
        EXPECT_EQ(answer.find("\"FR\""), std::string::npos) << fault.text;
        EXPECT_NE(log.find("[DATA] fichier de calque laissé de côté: "), std::string::npos) << log;
        EXPECT_NE(log.find(fault.message), std::string::npos) << log;

        // Seul fichier de la clé : l'échec est dit, pas une couche vide.
        fs::remove(folder / "ch_asp.geojson");
        // The records are rewritten to name the French file alone. With no other country to serve,
        // the same fault that was merely logged above must become the returned error.
        records({installed_record("asp", "FR", "fr_asp.geojson")});
        testing::internal::CaptureStderr();
        auto alone = read_geojson_text(folders, "asp");
        // The text is discarded, but the call is needed to end the capture before the next pass
        // starts a new one.
        testing::internal::GetCapturedStderr();
        ASSERT_FALSE(alone) << fault.text;
        EXPECT_NE(alone.error().find(fault.message), std::string::npos) << alone.error();
    }
}

// Un enregistrement qui ne nomme pas un fichier de calque de son pays n'est jamais lu.
TEST_F(LayerReadingTest, RecordNamingAnotherFileIsNeverRead) {
    put("ch_asp.geojson", SWISS_ASP);
    put("fr_asp.geojson.tmp", FRENCH_ASP);
    put("de_asp.geojson", FRENCH_ASP);
    // The first three records claim to be French but name the metadata file, a temporary file and
    // a German layer. The last two of those hold proper layer text, so if either were read, "FR"
    // would appear in the answer.
    records({installed_record("asp", "FR", "metadata.json"), installed_record("asp", "FR", "fr_asp.geojson.tmp"),
             installed_record("asp", "FR", "de_asp.geojson"), installed_record("asp", "CH", "ch_asp.geojson")});
    testing::internal::CaptureStderr();
    const std::string answer = read("asp");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer.find("\"FR\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"CH\""), std::string::npos) << answer;
    EXPECT_NE(log.find("metadata.json: pas un fichier de calque du pays"), std::string::npos) << log;
}

TEST_F(LayerReadingTest, WhatIsServedWhenNoActiveRecordMatches) {
    // Dossier vide, sans metadata.json : la page prend ses fichiers livrés.
    EXPECT_EQ(read("nav"), "");
    EXPECT_EQ(read("itv"), "");
    // A key outside the known layers is an error that names it, unlike a known layer with no data.
    auto unknown = read_geojson_text(folders, "xyz");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "calque inconnu: xyz");

    put("fr_asp.geojson", FRENCH_ASP);
    // The file is present but its record is switched off. The answer is an empty collection, not
    // an empty string, so a layer turned off by the user is not treated like one that was never
    // installed.
    records({installed_record("asp", "FR", "fr_asp.geojson", false)});
    EXPECT_EQ(read("asp"), EMPTY_FEATURE_COLLECTION);
    // The key is matched without regard to case when reading.
    EXPECT_EQ(read("ASP"), EMPTY_FEATURE_COLLECTION);
    EXPECT_EQ(read("apt"), EMPTY_FEATURE_COLLECTION);
    // Unlike apt, these two keys give an empty string even though records exist for another layer.
    EXPECT_EQ(read("itv"), "");
    EXPECT_EQ(read("act"), "");
    EXPECT_EQ(EMPTY_FEATURE_COLLECTION.size(), 42u);
}

TEST_F(LayerReadingTest, WithoutAnyRecordTheCountryOfTheMetadataDecides) {
    // No file for Germany exists, so the country alone leads to an empty collection.
    records({}, "DE");
    EXPECT_EQ(read("apt"), EMPTY_FEATURE_COLLECTION);
    // Un nom qui n'est pas un fichier de calque n'a pas d'enregistrement : servi tel quel.
    put("fra_apt.geojson", "texte tel quel");
    records({}, "FRA");
    EXPECT_EQ(read("apt"), "texte tel quel");
    // Un pays qui sortirait du dossier ne mène à aucun fichier.
    put("x_apt.geojson", "hors du dossier");
    // The country holds path separators, and a file with a matching ending is in the folder. The
    // answer must not be that file's text.
    records({}, "../geojson/x");
    EXPECT_EQ(read("apt"), EMPTY_FEATURE_COLLECTION);
}

TEST_F(LayerReadingTest, RecordOfADeletedFileIsDropped) {
    put("ch_asp.geojson", SWISS_ASP);
    records({installed_record("asp", "FR", "fr_asp.geojson"), installed_record("asp", "CH", "ch_asp.geojson")});
    // Disparu après la remise en accord : l'enregistrement est retiré, l'autre servi.
    const std::string answer = read("asp");
    EXPECT_NE(answer.find("\"CH\""), std::string::npos);
    // read_metadata does not sync, so a count of one means the reading itself stored the shortened
    // list.
    EXPECT_EQ(read_metadata(folders).files.size(), 1u);
}

}  // namespace
}  // namespace ventrel_lib::geojson_data
