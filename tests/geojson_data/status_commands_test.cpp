/*
 * Drives the commands that switch countries and layers on or off and look for updates, checking
 * both the answer and what remains on disk. A fixture supplies the application, the local peers
 * and the folder; tests install a chart package, layers or both before calling a command by name
 * with JSON arguments. Layer records and chart packages are stored separately, so removing a
 * country is verified in both places. For refused commands, the answer's value holds the error
 * text.
 */
#include <gtest/gtest.h>

#include "geojson_data/aero_folder.hpp"
#include "geojson_data/aero_run_fixture.hpp"
#include "oaci_data/country_install.hpp"
#include "oaci_data/installed_metadata.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ventrel_lib::geojson_data::InstalledMetadata;
using ventrel_test::AeroRunFixture;
using ventrel_test::installed_record;
using ventrel_test::layer_text;

// Shared by the setup and the removal check, so the files expected to vanish are the ones that
// were installed.
constexpr const char* OPENAIP_SIX[] = {"asp", "apt", "nav", "rpp", "obs", "hot"};

void install_chart(AeroRunFixture& f) {
    // The manifest must be published first, since the installation obtains the French package from
    // it.
    f.publish(f.standard_manifest());
    const auto installed = ventrel_test::run_to_completion<ventrel_lib::Result<ventrel_lib::oaci_data::InstallOutcome>>(
        [&f]() { return ventrel_lib::oaci_data::install_country_task(f.app, "FR"); });
    // A failure here ends the helper only; the calling test continues without the package.
    ASSERT_TRUE(installed.ok()) << installed.error();
}

// Les six calques openAIP de la France, et un calque allemand enregistré avant eux.
void install_layers(AeroRunFixture& f) {
    InstalledMetadata metadata;
    f.install_file("de_asp.geojson", layer_text("de"));
    // The German record comes first, so a removal that worked by position and not by country would
    // delete the wrong one.
    metadata.files.push_back(installed_record("asp", "DE", "de_asp.geojson"));
    for (const char* key : OPENAIP_SIX) {
        const std::string file = std::string("fr_") + key + ".geojson";
        f.install_file(file, layer_text(key));
        metadata.files.push_back(installed_record(key, "FR", file));
    }
    // The records are written once, after the files exist, so a later sync finds a file for each
    // of the seven records.
    f.write_records(metadata);
}

TEST(StatusCommands, RemovingACountryDeletesItsLayersRecordsAndChartPackage) {
    AeroRunFixture f;
    install_chart(f);
    install_layers(f);
    // A file that is already gone must not stop the removal, and its record has to disappear with
    // the others.
    fs::remove(f.folder() / "fr_hot.geojson");  // déjà supprimé à la main

    // The country is accepted with surrounding spaces and in lower case; the answer below gives it
    // back as "FR".
    const auto answer = f.call("set_geojson_country_active", {{"country", " fr "}, {"active", false}});
    ASSERT_TRUE(answer.ok) << answer.text;
    for (const char* key : OPENAIP_SIX) EXPECT_FALSE(fs::exists(f.folder() / (std::string("fr_") + key + ".geojson")));
    EXPECT_TRUE(fs::exists(f.folder() / "de_asp.geojson"));
    const auto records = f.records();
    ASSERT_EQ(records.files.size(), 1u);
    EXPECT_EQ(records.files[0], installed_record("asp", "DE", "de_asp.geojson"));
    // The metadata still names France after its layers are gone: this member is not derived from
    // the remaining records.
    EXPECT_EQ(records.country, "FR");
    ASSERT_TRUE(records.updated_at.has_value());
    EXPECT_EQ(records.updated_at->size(), 20u);
    // Switching a country off also removes its chart package, which is kept in a different
    // metadata file from the layers.
    EXPECT_FALSE(ventrel_lib::oaci_data::read_metadata(*f.folders).countries.contains("FR"));

    EXPECT_EQ(answer.value["country"], "FR");
    EXPECT_EQ(answer.value["installedCountries"], json({"DE"}));
    EXPECT_EQ(answer.value["dataState"], "none");
    EXPECT_EQ(answer.value["oaciState"], "none");

    // Plus rien du pays : un second retrait échoue sans réécrire les métadonnées.
    const auto again = f.call("set_geojson_country_active", {{"country", "FR"}, {"active", false}});
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.value, "FR: aucune donnée installée");
}

TEST(StatusCommands, CountryWithOnlyAChartPackage) {
    AeroRunFixture f;
    install_chart(f);
    // A chart package alone is not enough to activate a country, because there is no layer record
    // to switch on.
    const auto activated = f.call("set_geojson_country_active", {{"country", "FR"}, {"active", true}});
    EXPECT_FALSE(activated.ok);
    EXPECT_EQ(activated.value, "FR: aucune donnée installée");
    // Removal, on the other hand, accepts a chart package as installed data. The same country thus
    // gets opposite answers depending on the value of active.
    const auto removed = f.call("set_geojson_country_active", {{"country", "FR"}, {"active", false}});
    ASSERT_TRUE(removed.ok) << removed.text;
    EXPECT_FALSE(ventrel_lib::oaci_data::read_metadata(*f.folders).countries.contains("FR"));
}

TEST(StatusCommands, RefusalsChangeNothing) {
    AeroRunFixture f;
    struct Case {
        const char* command;
        json args;
        std::string error;
    };
    // Country codes are checked for form before anything is looked up: "F1" and "FRA" get the
    // format message, while "fr" passes and appears as "FR" in the error about the missing layer.
    const Case cases[] = {
        {"set_geojson_country_active", {{"country", "FR"}, {"active", false}}, "FR: aucune donnée installée"},
        {"set_geojson_country_active", {{"country", "F1"}, {"active", false}},
         "code pays invalide: utilisez 2 lettres, ex. FR, CH, BE"},
        {"set_geojson_data_active", {{"country", "fr"}, {"key", "asp"}, {"active", true}}, "FR asp: donnée non importée"},
        {"check_geojson_updates", {{"country", "FRA"}}, "code pays invalide: utilisez 2 lettres, ex. FR, CH, BE"},
    };
    for (const auto& c : cases) {
        const auto answer = f.call(c.command, c.args);
        EXPECT_FALSE(answer.ok) << c.command << " " << c.args;
        EXPECT_EQ(answer.value, c.error) << c.command << " " << c.args;
    }
    // Leaving out active is refused; no default is assumed for it.
    const auto missing = f.call("set_geojson_data_active", {{"country", "FR"}, {"key", "asp"}});
    EXPECT_FALSE(missing.ok);
    // Checked after the whole series: none of the refused calls may have created the metadata
    // file.
    EXPECT_FALSE(fs::exists(f.folder() / "metadata.json"));
}

TEST(StatusCommands, OneLayerSwitchedOffByItsExactKey) {
    AeroRunFixture f;
    install_layers(f);
    // The country is normalised but the key is not, so "ASP" matches nothing although asp is
    // installed.
    const auto upper = f.call("set_geojson_data_active", {{"country", "FR"}, {"key", "ASP"}, {"active", false}});
    EXPECT_FALSE(upper.ok);
    EXPECT_EQ(upper.value, "FR ASP: donnée non importée");

    const auto off = f.call("set_geojson_data_active", {{"country", "FR"}, {"key", "asp"}, {"active", false}});
    ASSERT_TRUE(off.ok) << off.text;
    for (const auto& record : f.records().files) {
        // The file name is needed besides the key because the German layer is also asp, and it
        // must stay active.
        const bool french_asp = record.key == "asp" && record.file == "fr_asp.geojson";
        EXPECT_EQ(record.active, !french_asp) << record.file;
    }
    // The answer must agree with the stored records, so the caller can rely on it without asking
    // for the state again.
    for (const auto& file : off.value["activeFiles"]) {
        EXPECT_EQ(file["active"], file["file"] != "fr_asp.geojson") << file;
    }
}

TEST(StatusCommands, CheckAnswersWithWhateverSourceIsReachable) {
    AeroRunFixture f;
    // The two sources each offer a different layer: asp through the manifest and apt through the
    // bucket. The count of two below therefore needs both to have been consulted.
    f.publish_aero(json::array({f.aero_file("asp", layer_text("asp"))}));
    f.bucket.put("fr_apt.geojson", layer_text("apt"));

    // With no argument and nothing installed, the country comes out as France.
    auto answer = f.call("check_geojson_updates");
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.value["country"], "FR");
    EXPECT_EQ(answer.value["catalogAvailable"], true);
    EXPECT_EQ(answer.value["files"].size(), 2u);
    EXPECT_FALSE(fs::exists(f.folder() / "metadata.json")) << "la vérification n'écrit rien";

    // Seau injoignable : l'état vient du manifeste seul.
    f.sources->addresses.openaip_base_url = "http://127.0.0.1:1/openaip-system-exports";
    // An explicit null country is accepted just as an omitted one is.
    answer = f.call("check_geojson_updates", {{"country", nullptr}});
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.value["catalogAvailable"], false);
    const std::string asp_url = ventrel_test::file_entry(answer.value, "asp")["url"];
    EXPECT_TRUE(asp_url.starts_with(f.peer.base_url() + "/aero/FR/")) << asp_url;
    EXPECT_EQ(ventrel_test::file_entry(answer.value, "asp")["published"], true);
    // The bucket was the only source for apt, so with the bucket out of reach the layer is still
    // listed, but as not published.
    EXPECT_EQ(ventrel_test::file_entry(answer.value, "apt")["published"], false);

    // Distribution injoignable aussi : les six calques openAIP, sans taille.
    f.sources->addresses.aero_base_url = "http://127.0.0.1:1/oaci/v1";
    answer = f.call("check_geojson_updates", {{"country", "fr"}});
    ASSERT_TRUE(answer.ok) << answer.text;
    // With neither source reachable the command still succeeds and lists six layers, so losing the
    // network does not turn a check into an error.
    EXPECT_EQ(answer.value["files"].size(), 6u);
}

}  // namespace
