/*
 * Builds the status document from three things and checks its JSON: the files and installation
 * records in a temporary folder, the export listing, and the aero manifest. The tests prepare the
 * folder with put and write_metadata, then pass the two sources by pointer in StatusInputs, where
 * null stands for a source that could not be read and an empty object for one that lists nothing.
 * Country states and file states are checked separately because they can differ. The last test
 * skips the folder and looks only at how the two sources combine into a list of layers.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "geojson_data/aero_folder.hpp"
#include "geojson_data/aero_run_fixture.hpp"
#include "geojson_data/data_status.hpp"
#include "geojson_data/published_files.hpp"

namespace {

using namespace ventrel_lib::geojson_data;
using ventrel_test::current_cycle;
using ventrel_test::installed_record;
using ventrel_test::layer_text;
using nlohmann::json;

// These addresses serve only as text from which the expected url values are built; the listing and
// the manifest are handed over ready made.
const SourceAddresses ADDRESSES{"http://127.0.0.1:9/oaci/v1", "http://127.0.0.1:9/openaip-system-exports"};
// The order counts: it is the order in which the status lists these layers, so files[0] is asp.
// The layer act is not among them and appears only when a source names it.
constexpr const char* OPENAIP_SIX[] = {"asp", "apt", "nav", "rpp", "obs", "hot"};

class DataStatusTest : public ventrel_test::AeroFolderTest {
protected:
    // Going through text turns the order-preserving result into a plain json, whose objects sort
    // their keys, so later comparisons ignore member order. If the build fails, the failure is
    // recorded and a null json is returned.
    json status(const StatusInputs& inputs) {
        auto built = build_status(folders, ADDRESSES, inputs);
        EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error());
        return built.ok() ? json::parse(built->dump()) : json();
    }
    // Only the addresses are passed on, so the index and the manifest must stay alive until the
    // status has been built.
    StatusInputs inputs(const ExportIndex* index, const AeroManifest* manifest, std::string country = "FR") {
        StatusInputs in;
        in.country = std::move(country);
        in.index = index;
        in.manifest = manifest;
        return in;
    }
    // Les six calques openAIP de la France posés et enregistrés avec ce cycle.
    void install_openaip(const std::string& cycle, const std::string& asp_cycle) {
        // The records start from an empty list on each call, so a second call replaces the earlier
        // ones instead of adding to them.
        InstalledMetadata metadata;
        for (const char* key : OPENAIP_SIX) {
            const std::string file = std::string("fr_") + key + ".geojson";
            put(file, layer_text(key));
            auto record = installed_record(key, "FR", file);
            // asp takes its own cycle so that a single file can lag behind the other five.
            record.airac_cycle = std::string(key) == "asp" ? asp_cycle : cycle;
            record.source = "openAIP";
            metadata.files.push_back(record);
        }
        // A failing ASSERT leaves only this helper; the calling test would carry on.
        ASSERT_TRUE(write_metadata(folders, metadata).ok());
    }
    ExportIndex six_listed() {
        ExportIndex index;
        // The common size of 100 is the one expected later in updatedFiles.
        for (const char* key : OPENAIP_SIX) index[std::string("fr_") + key + ".geojson"] = 100;
        return index;
    }
};

TEST_F(DataStatusTest, ListedButNothingInstalledIsNotInstalledWithMembersInOrder) {
    const ExportIndex index{{"fr_asp.geojson", 42}};
    // build_status is called directly because the status helper would sort the members and lose
    // the order under test.
    auto built = build_status(folders, ADDRESSES, inputs(&index, nullptr));
    ASSERT_TRUE(built.ok()) << built.error();
    std::vector<std::string> members;
    for (const auto& [name, value] : built->items()) members.push_back(name);
    EXPECT_EQ(members, (std::vector<std::string>{"country", "installedCountry", "installedCountries",
                                                 "availableCountries", "availableCountryFiles", "sourceUrl",
                                                 "catalogAvailable", "airacCycle", "cacheDir", "checkedAt", "files",
                                                 "countryStatuses", "activeFiles", "dataState", "dataMessage",
                                                 "oaciState", "oaciMessage"}));
    std::vector<std::string> file_members;
    for (const auto& [name, value] : (*built)["files"][0].items()) file_members.push_back(name);
    EXPECT_EQ(file_members, (std::vector<std::string>{"key", "label", "country", "file", "url", "source", "origin",
                                                      "active", "installedExists", "installedSize",
                                                      "installedModified", "installedCycle", "published",
                                                      "publishedSize", "state", "message"}));

    const json s = json::parse(built->dump());
    EXPECT_EQ(s["availableCountries"], json({"FR"}));
    EXPECT_EQ(s["availableCountryFiles"], json({{"FR", 1}}));
    EXPECT_EQ(s["catalogAvailable"], true);
    EXPECT_EQ(s["airacCycle"], current_cycle());
    EXPECT_EQ(s["dataState"], "none");
    // One name in the listing gives one row: the other openAIP layers are not added once a listing
    // has been read.
    ASSERT_EQ(s["files"].size(), 1u);
    const json& asp = s["files"][0];
    EXPECT_EQ(asp["state"], "missing");
    EXPECT_EQ(asp["origin"], "bundle");
    EXPECT_EQ(asp["published"], true);
    EXPECT_EQ(asp["publishedSize"], 42);
    EXPECT_EQ(asp["url"], ADDRESSES.openaip_base_url + "/fr_asp.geojson");
    const json france = ventrel_test::country_entry(s, "FR");
    EXPECT_EQ(france["state"], "not-installed");
    EXPECT_EQ(france["message"], "data not installed");
    // The asp file is missing, yet missingFiles stays empty: a country with nothing installed is
    // reported by its state alone.
    EXPECT_EQ(france["missingFiles"], json::array());
}

TEST_F(DataStatusTest, OpenAipCountryIsCurrentUntilOneFileIsOfAnOlderCycle) {
    const ExportIndex index = six_listed();
    install_openaip(current_cycle(), current_cycle());
    json s = status(inputs(&index, nullptr));
    json france = ventrel_test::country_entry(s, "FR");
    EXPECT_EQ(france["state"], "current");
    EXPECT_EQ(france["message"], "data up to date");
    EXPECT_EQ(france["installedCycle"], current_cycle());
    EXPECT_EQ(france["updatedFiles"], json::array());
    // Without a manifest there is no package, hence no version.
    EXPECT_EQ(france["packageVersion"], nullptr);
    EXPECT_EQ(ventrel_test::file_entry(s, "asp")["state"], "current");
    EXPECT_EQ(s["installedCountries"], json({"FR"}));
    EXPECT_EQ(s["activeFiles"].size(), 6u);

    // The same files are written again, but asp now carries cycle 1901 while the other five keep
    // the current one.
    install_openaip(current_cycle(), "1901");
    s = status(inputs(&index, nullptr));
    france = ventrel_test::country_entry(s, "FR");
    EXPECT_EQ(france["state"], "update-available");
    // The country shows the lagging cycle, not the one that five of its six files have.
    EXPECT_EQ(france["installedCycle"], "1901");
    // One outdated file puts all six in updatedFiles, although apt, checked below, is still
    // current on its own.
    ASSERT_EQ(france["updatedFiles"].size(), 6u);
    EXPECT_EQ(france["updatedFiles"][0]["state"], "update-available");
    EXPECT_EQ(france["updatedFiles"][0]["size"], 100);
    EXPECT_EQ(ventrel_test::file_entry(s, "asp")["state"], "update-available");
    EXPECT_EQ(ventrel_test::file_entry(s, "apt")["state"], "current");
}

TEST_F(DataStatusTest, OwnPackageIsCurrentOnlyWithItsCycleSourceAndDigest) {
    const std::string bytes = layer_text("asp");
    put("fr_asp.geojson", bytes);
    auto record = installed_record("asp", "FR", "fr_asp.geojson");
    // This cycle is matched against the manifest's 2612, not against today's cycle, so the result
    // does not depend on the date of the run.
    record.airac_cycle = "2612";
    record.source = "SIA";
    // The record carries the "sha256:" prefix and the manifest below gives bare hexadecimal; the
    // two forms have to compare as equal.
    record.sha256 = "sha256:" + ventrel_test::sha256_hex(bytes);
    InstalledMetadata metadata;
    metadata.files.push_back(record);
    ASSERT_TRUE(write_metadata(folders, metadata).ok());

    AeroManifest manifest;
    manifest.countries["FR"] = {"2612", {{"asp", "aero/FR/fr_asp.geojson", ventrel_test::sha256_hex(bytes), bytes.size()}}};
    // Empty but not null: the listing was read and names nothing, so asp is published by the
    // manifest alone.
    const ExportIndex empty;
    json s = status(inputs(&empty, &manifest));
    json france = ventrel_test::country_entry(s, "FR");
    EXPECT_EQ(france["state"], "current");
    const std::string version = france["packageVersion"];
    // Four characters of cycle, a colon and twelve more make 17.
    EXPECT_EQ(version.size(), 4u + 1u + 12u) << version;
    EXPECT_TRUE(version.starts_with("2612:"));
    const json asp = ventrel_test::file_entry(s, "asp");
    EXPECT_EQ(asp["state"], "current");
    EXPECT_EQ(asp["source"], "SIA");
    EXPECT_EQ(asp["url"], ADDRESSES.aero_base_url + "/aero/FR/fr_asp.geojson");
    EXPECT_EQ(asp["published"], true);

    // Only the digest in the manifest changes; the file, its record and the cycle stay as they
    // were. The version must change too, so it cannot depend on the cycle alone.
    manifest.countries["FR"].files[0].sha256 = std::string(64, 'a');
    s = status(inputs(&empty, &manifest));
    france = ventrel_test::country_entry(s, "FR");
    EXPECT_EQ(france["state"], "update-available");
    EXPECT_NE(france["packageVersion"], version);
    EXPECT_EQ(ventrel_test::file_entry(s, "asp")["state"], "update-available");

    // Un fichier venu de l'export alors que le manifeste liste désormais son calque.
    manifest.countries["FR"].files[0].sha256 = ventrel_test::sha256_hex(bytes);
    // The digest matches again and the cycle is still 2612, so the source is the only difference
    // left to cause the update.
    metadata.files[0].source = "openAIP";
    ASSERT_TRUE(write_metadata(folders, metadata).ok());
    s = status(inputs(&empty, &manifest));
    EXPECT_EQ(ventrel_test::country_entry(s, "FR")["state"], "update-available");
    EXPECT_EQ(ventrel_test::file_entry(s, "asp")["state"], "update-available");
}

TEST_F(DataStatusTest, CountryThatPublishesNothing) {
    const ExportIndex index{{"fr_asp.geojson", 1}};
    json s = status(inputs(&index, nullptr, "CH"));
    EXPECT_EQ(s["files"], json::array());
    // The requested country is listed even though the index names only France, and it counts zero
    // files.
    EXPECT_EQ(s["availableCountries"], json({"CH", "FR"}));
    EXPECT_EQ(s["availableCountryFiles"], json({{"CH", 0}, {"FR", 1}}));
    EXPECT_EQ(ventrel_test::country_entry(s, "CH")["state"], "no-data");
    EXPECT_EQ(ventrel_test::country_entry(s, "CH")["message"], "no aeronautical data published");

    // Sans liste, les six calques openAIP comptent pour publiés, sans taille.
    s = status(inputs(nullptr, nullptr, "CH"));
    EXPECT_EQ(s["catalogAvailable"], false);
    EXPECT_EQ(s["availableCountries"], json({"CH"}));
    // The six rows come from the default set of layers. No listing confirms them, so published is
    // false and the size null, and the country is not-installed instead of no-data.
    EXPECT_EQ(s["files"].size(), 6u);
    EXPECT_EQ(s["files"][0]["published"], false);
    EXPECT_EQ(s["files"][0]["publishedSize"], nullptr);
    EXPECT_EQ(ventrel_test::country_entry(s, "CH")["state"], "not-installed");
}

TEST_F(DataStatusTest, RunMessagesDecideTheFileState) {
    const ExportIndex index = six_listed();
    StatusInputs in = inputs(&index, nullptr);
    // Nothing is installed, so without a message each layer would be missing, as rpp is. An "OK"
    // text makes asp current and any other text tried here gives error; the lone "O" shows that
    // the first letter is not enough.
    in.messages = {{"asp", "OK: inchangé"}, {"apt", "fr_apt.geojson: HTTP 500 Internal Server Error"}, {"nav", "O"}};
    const json s = status(in);
    EXPECT_EQ(ventrel_test::file_entry(s, "asp")["state"], "current");
    EXPECT_EQ(ventrel_test::file_entry(s, "asp")["message"], "OK: inchangé");
    EXPECT_EQ(ventrel_test::file_entry(s, "apt")["state"], "error");
    EXPECT_EQ(ventrel_test::file_entry(s, "nav")["state"], "error");
    EXPECT_EQ(ventrel_test::file_entry(s, "rpp")["state"], "missing");
    EXPECT_EQ(ventrel_test::file_entry(s, "rpp")["message"], nullptr);
}

TEST(PublishedFiles, WhatEachSourceMakesPublished) {
    AeroManifest manifest;
    // asp has a size of 7 and act has none, which lets the size checks at the end tell the two
    // sources apart.
    manifest.countries["FR"] = {"2612", {{"asp", "aero/fr_asp.geojson", std::nullopt, 7}, {"act", "aero/fr_act.geojson", std::nullopt, std::nullopt}}};
    const ExportIndex listed{{"fr_apt.geojson", 5}, {"fr_act.geojson", 9}};
    const ExportIndex empty;
    struct Case {
        const char* label;
        const AeroManifest* manifest;
        const ExportIndex* index;
        std::vector<std::string> keys;
    };
    // With both sources, asp comes from the manifest, apt from the listing, and act, named by
    // both, appears once. A null listing brings in the six default layers, whereas an empty one
    // brings none. The order of the keys stays the same whichever source names them.
    const Case cases[] = {
        {"les deux sources", &manifest, &listed, {"asp", "apt", "act"}},
        {"liste manquée", &manifest, nullptr, {"asp", "apt", "nav", "rpp", "obs", "hot", "act"}},
        {"manifeste manqué", nullptr, &listed, {"apt"}},
        {"les deux manquées", nullptr, nullptr, {"asp", "apt", "nav", "rpp", "obs", "hot"}},
        {"liste vide, sans manifeste", nullptr, &empty, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> keys;
        for (const auto& file : collect_file_statuses("FR", c.manifest, c.index)) keys.push_back(file.key);
        EXPECT_EQ(keys, c.keys) << c.label;
    }
    // Positions follow the first case above: 0 is asp, 1 is apt, 2 is act.
    const auto both = collect_file_statuses("FR", &manifest, &listed);
    EXPECT_EQ(both[0].published_size, 7u);
    EXPECT_EQ(both[1].published_size, 5u);
    EXPECT_EQ(both[2].published_size, 9u) << "taille du manifeste absente : celle de la liste";
}

}  // namespace
