/*
 * Drives the update_geojson_data command end to end against local servers owned by a fixture, then
 * checks three results: the JSON answer, the files in the folder and the stored metadata. A test
 * publishes layers in a bucket, in an aero manifest or in both, makes the call, and compares what
 * was served with what was recorded. Request hooks and slow replies place a cancellation or a
 * layer change at a chosen moment of the run. Cancellation goes through the process-wide flag
 * CANCEL_REQUESTED, which outlives a fixture, so the tests also rely on a new run clearing it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "geojson_data/aero_folder.hpp"
#include "geojson_data/aero_run_fixture.hpp"
#include "geojson_data/status_commands.hpp"
#include "oaci_data/installed_metadata.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using ventrel_lib::geojson_data::InstalledFileMeta;
using ventrel_lib::geojson_data::InstalledMetadata;
using ventrel_test::AeroRunFixture;
using ventrel_test::current_cycle;
using ventrel_test::DistributionFault;
using ventrel_test::file_entry;
using ventrel_test::layer_text;

// Linear search that yields the first record with this key, or null when none has it. The pointer
// aims into metadata.files, so the metadata object must stay alive and unchanged while it is used.
// Callers here check the number of records first, then dereference without a null test.
const InstalledFileMeta* record_of(const InstalledMetadata& metadata, const std::string& key) {
    for (const auto& record : metadata.files) {
        if (record.key == key) return &record;
    }
    return nullptr;
}

// Un calque de plusieurs Mio : servi lentement, il laisse le temps d'annuler pendant sa réception.
std::string big_layer() { return layer_text(std::string(1u << 20, 'x')); }

// Attend que les fichiers soient en place, puis demande l'annulation.
std::thread cancel_once_in_place(fs::path folder, std::vector<std::string> files) {
    // Captures by value, since the thread goes on after this function has returned and its
    // parameters are gone. The caller has to join it.
    return std::thread([folder, files] {
        // Gives up after 1000 rounds of 5 ms, about five seconds, and cancels anyway. A run that
        // never writes the files then ends with failed expectations instead of blocking the join.
        for (int i = 0; i < 1000; ++i) {
            bool all = true;
            // Once one file is missing, the short circuit spares the remaining existence checks.
            for (const auto& file : files) all = all && fs::exists(folder / file);
            if (all) break;
            std::this_thread::sleep_for(5ms);
        }
        ventrel_lib::oaci_data::CANCEL_REQUESTED = true;
    });
}

// The four layers come from two places: asp and act from the aero manifest, apt and nav from the
// bucket. The German file is there to appear among the available countries without being
// installed.
TEST(UpdateRun, WholeFranceRunInstallsChartAndLayersThenFindsThemCurrent) {
    AeroRunFixture f;
    f.publish(f.standard_manifest());
    f.publish_aero(json::array({f.aero_file("asp", layer_text("asp")), f.aero_file("act", layer_text("act"))}));
    f.bucket.put("fr_apt.geojson", layer_text("apt"));
    f.bucket.put("fr_nav.geojson", layer_text("nav"));
    f.bucket.put("de_apt.geojson", layer_text("de"));

    // Spaces and lower case are deliberate: " fr " has to come back as "FR".
    const auto first = f.call("update_geojson_data", {{"country", " fr "}});
    ASSERT_TRUE(first.ok) << first.text;
    const json& s = first.value;
    EXPECT_EQ(s["country"], "FR");
    EXPECT_EQ(s["dataState"], "ok");
    EXPECT_EQ(s["dataMessage"], nullptr);
    EXPECT_EQ(s["oaciState"], "installed");
    EXPECT_EQ(s["oaciMessage"], nullptr);
    EXPECT_EQ(s["installedCountry"], "FR");
    EXPECT_EQ(s["availableCountries"], json({"DE", "FR"}));
    ASSERT_EQ(s["files"].size(), 4u) << first.text;
    for (const char* key : {"asp", "apt", "nav", "act"}) {
        EXPECT_EQ(file_entry(s, key)["message"], "OK: installé") << key;
        EXPECT_EQ(file_entry(s, key)["state"], "current") << key;
    }
    EXPECT_EQ(ventrel_test::country_entry(s, "FR")["state"], "current");
    // Checked on the raw text because a parsed nlohmann::json object sorts its keys, which would
    // hide the order in which the answer was written.
    EXPECT_TRUE(first.text.starts_with(R"({"country":"FR","installedCountry":"FR",)")) << first.text.substr(0, 80);

    const auto records = f.records();
    EXPECT_EQ(records.country, "FR");
    ASSERT_TRUE(records.updated_at.has_value());
    ASSERT_EQ(records.files.size(), 4u);
    EXPECT_EQ(record_of(records, "asp")->source, "SIA");
    // A layer from the aero manifest carries the manifest's cycle, while one from the bucket is
    // recorded under the current cycle, as the apt record shows below.
    EXPECT_EQ(record_of(records, "asp")->airac_cycle, "2612");
    EXPECT_EQ(record_of(records, "apt")->source, "openAIP");
    EXPECT_EQ(record_of(records, "apt")->airac_cycle, current_cycle());
    EXPECT_EQ(ventrel_lib::read_file_bytes(f.folder() / "fr_nav.geojson").value_or(""), layer_text("nav"));

    // Le paquet de cartes installé par la même exécution, ses progrès envoyés à la page.
    EXPECT_TRUE(ventrel_lib::oaci_data::read_metadata(*f.folders).countries.contains("FR"));
    std::size_t progress = 0;
    // The comparison counts as 0 or 1, so the sum is the number of progress events.
    for (const auto& event : f.platform->events()) progress += event.name == "ventrel:oaci-data-progress";
    EXPECT_GT(progress, 0u);

    // Tout est à jour : rien n'est retéléchargé.
    const auto second = f.call("update_geojson_data", {});
    ASSERT_TRUE(second.ok) << second.text;
    for (const char* key : {"asp", "apt", "nav", "act"}) {
        EXPECT_EQ(file_entry(second.value, key)["message"], "OK: inchangé") << key;
    }
    EXPECT_EQ(second.value["dataState"], "ok");
    // The counters cover both runs, so a value of 1 means the first run fetched the file and the
    // second did not. One layer of each source is checked.
    EXPECT_EQ(f.bucket.objects.count("fr_apt.geojson"), 1u);
    EXPECT_EQ(f.peer.count("aero/FR/2612/fr_asp.geojson"), 1u);
}

// Each row publishes its own situation, then gives the expected state, message and recorded keys.
// The command succeeds in all four, even for "error": the failure is told in dataState and
// dataMessage, not by a refused call.
TEST(UpdateRun, DataOutcomeOfEachKindAndTheMetadataLeftBehind) {
    struct Case {
        const char* label;
        std::function<void(AeroRunFixture&)> publish;
        const char* state;
        std::string message;
        std::vector<std::string> recorded;
    };
    const std::vector<Case> cases = {
        {"un fichier sur quatre en HTTP 500",
         [](AeroRunFixture& f) {
             // Four files are published and the fault then hits obs alone, which gives the 3/4 of
             // the message and leaves obs out of the recorded keys.
             for (const char* key : {"asp", "apt", "nav", "obs"}) f.bucket.put(std::string("fr_") + key + ".geojson", layer_text(key));
             f.bucket.objects.set_fault("fr_obs.geojson", DistributionFault::ServerError);
         },
         "partial", "FR: 3/4 fichiers installés \u2014 fr_obs.geojson: HTTP 500 Internal Server Error",
         {"apt", "asp", "nav"}},
        {"tout répond 404",
         [](AeroRunFixture& f) {
             // Listed without any content being put, so the names are announced but their download
             // answers 404. The outcome is the same "no-data" as when the country has nothing
             // published, not "error".
             f.bucket.list({"fr_asp.geojson", "10"});
             f.bucket.list({"fr_apt.geojson", "10"});
         },
         "no-data", "FR: aucune donnée aéronautique publiée", {}},
        {"rien de publié", [](AeroRunFixture& f) { f.bucket.put("de_asp.geojson", layer_text("de")); }, "no-data",
         "FR: aucune donnée aéronautique publiée", {}},
        {"chemin de paquet refusé",
         [](AeroRunFixture& f) {
             // The path climbs out of the package folder with "..". It has to be refused, and the
             // message quotes it as published.
             f.put("aero-manifest.json",
                   json{{"countries", {{"FR", {{"cycle", "2612"}, {"files", {{{"key", "act"}, {"path", "../fr_act.geojson"}}}}}}}}}
                       .dump());
         },
         "error", "FR: aucune donnée aéronautique installée \u2014 chemin de paquet invalide: ../fr_act.geojson", {}},
    };
    for (const auto& c : cases) {
        // A new fixture for each row, so files, faults and request counts of one case cannot reach
        // the next.
        AeroRunFixture f;
        c.publish(f);
        // With the map part switched off, the chart side must report "skipped" and not even
        // request its manifest, which the zero count below confirms.
        const auto answer = f.call("update_geojson_data", {{"scope", {{"map", false}}}});
        ASSERT_TRUE(answer.ok) << c.label << ": " << answer.text;
        EXPECT_EQ(answer.value["dataState"], c.state) << c.label;
        EXPECT_EQ(answer.value["dataMessage"], c.message.empty() ? json() : json(c.message)) << c.label;
        EXPECT_EQ(answer.value["oaciState"], "skipped") << c.label;
        EXPECT_EQ(f.peer.count("oaci-manifest.json"), 0u) << c.label;
        // Chaque issue réécrit les métadonnées, avec le pays et l'heure.
        const auto records = f.records();
        EXPECT_EQ(records.country, "FR") << c.label;
        EXPECT_TRUE(records.updated_at.has_value()) << c.label;
        std::vector<std::string> keys;
        for (const auto& record : records.files) keys.push_back(record.key);
        // Compares order as well as content: the first case publishes asp, apt, nav but expects
        // apt, asp, nav in the metadata.
        EXPECT_EQ(keys, c.recorded) << c.label;
    }
}

// No chart manifest is published here, so the map part ends as "catalog-unavailable" while the
// call itself still succeeds. The country and the time are recorded although the layer was never
// requested.
TEST(UpdateRun, ScopeWithoutDataRecordsTheCountryAndDownloadsNothing) {
    AeroRunFixture f;
    f.bucket.put("fr_asp.geojson", layer_text("asp"));
    const auto answer = f.call("update_geojson_data", {{"country", "fr"}, {"scope", {{"data", false}}}});
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.value["dataState"], "skipped");
    EXPECT_EQ(answer.value["oaciState"], "catalog-unavailable");
    EXPECT_EQ(answer.value["oaciMessage"], "FR: données aéronautiques installées, catalogue des fonds de carte injoignable");
    EXPECT_EQ(f.bucket.objects.count("fr_asp.geojson"), 0u);
    EXPECT_EQ(f.records().country, "FR");
    EXPECT_TRUE(f.records().updated_at.has_value());
}

// Guards against a lost update. A layer switched off while the run is downloading must still be
// off after the run has written its own records, both for a file it left alone and for one it
// replaced.
TEST(UpdateRun, ActivationChangedDuringTheRunIsKept) {
    AeroRunFixture f;
    const std::string asp = layer_text("asp");
    f.publish_aero(json::array({f.aero_file("asp", asp)}));
    f.bucket.put("fr_apt.geojson", layer_text("apt neuf"));
    // « asp » à jour (rien à télécharger), « apt » d'un ancien cycle (téléchargé de nouveau).
    f.install_file("fr_asp.geojson", asp);
    f.install_file("fr_apt.geojson", layer_text("apt ancien"));
    InstalledMetadata before;
    before.files.push_back(ventrel_test::installed_record("apt", "FR", "fr_apt.geojson"));
    // back() is the record just pushed, so these edits must come before the next push_back. The
    // cycle "1901" differs from the current one, which makes apt due for download.
    before.files.back().airac_cycle = "1901";
    before.files.back().source = "openAIP";
    before.files.push_back(ventrel_test::installed_record("asp", "FR", "fr_asp.geojson"));
    before.files.back().airac_cycle = "2612";
    before.files.back().source = "SIA";
    // The hash matches the published content and the cycle matches the manifest, so asp is found
    // unchanged.
    before.files.back().sha256 = ventrel_test::sha256_hex(asp);
    f.write_records(before);

    // Le pilote éteint les deux calques pendant le téléchargement de « apt ».
    f.bucket.objects.on_request([&f](const ventrel_test::DistributionRequest& request) {
        if (request.key != "fr_apt.geojson") return;
        EXPECT_TRUE(ventrel_lib::geojson_data::set_layer_active(*f.folders, "FR", "asp", false).ok());
        EXPECT_TRUE(ventrel_lib::geojson_data::set_layer_active(*f.folders, "FR", "apt", false).ok());
    });
    const auto answer = f.call("update_geojson_data", {{"scope", {{"map", false}}}});
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(file_entry(answer.value, "asp")["message"], "OK: inchangé") << answer.text;
    EXPECT_EQ(file_entry(answer.value, "apt")["message"], "OK: installé");

    const auto records = f.records();
    ASSERT_EQ(records.files.size(), 2u);
    EXPECT_FALSE(record_of(records, "asp")->active) << "changement perdu à l'écriture de la mise à jour";
    EXPECT_FALSE(record_of(records, "apt")->active) << "calque éteint rallumé par son nouveau téléchargement";
    EXPECT_EQ(record_of(records, "apt")->airac_cycle, current_cycle());
    // The answer must agree with the metadata, so it too shows the layer as switched off.
    EXPECT_EQ(file_entry(answer.value, "apt")["active"], false);
}

// Two small layers finish at once while asp and the chart package are served slowly, so the
// cancellation falls between them. The finished part is kept and the call succeeds with "partial",
// unlike a cancellation that comes before the downloads.
TEST(UpdateRun, CancelDuringTheDownloadsKeepsWhatFinishedAndStopsTheChart) {
    AeroRunFixture f;
    auto manifest = f.standard_manifest();
    // Le paquet de cartes arrive lentement : l'annulation le trouve en cours.
    manifest["countries"]["FR"]["pmtiles"] = f.artifact("fr.pmtiles", std::string(2u << 20, 'c'));
    f.peer.set_fault("files/fr.pmtiles", DistributionFault::Slow);
    f.publish(manifest);
    f.bucket.put("fr_apt.geojson", layer_text("apt"));
    f.bucket.put("fr_nav.geojson", layer_text("nav"));
    f.bucket.put("fr_asp.geojson", big_layer());
    f.bucket.objects.set_fault("fr_asp.geojson", DistributionFault::Slow);

    // Started before the call, because f.call blocks until the run is over.
    auto canceller = cancel_once_in_place(f.folder(), {"fr_apt.geojson", "fr_nav.geojson"});
    const auto answer = f.call("update_geojson_data", {});
    // Joined before the first ASSERT: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable would terminate the process.
    canceller.join();
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.value["dataState"], "partial");
    EXPECT_EQ(answer.value["dataMessage"], "FR: 2/3 fichiers installés \u2014 Téléchargement annulé");
    EXPECT_EQ(file_entry(answer.value, "asp")["state"], "error");
    EXPECT_EQ(answer.value["oaciState"], "cancelled");
    EXPECT_EQ(answer.value["oaciMessage"], "Téléchargement annulé");
    // The interrupted layer must leave nothing under its final name, where it could pass for an
    // installed file.
    EXPECT_FALSE(fs::exists(f.folder() / "fr_asp.geojson"));
    const auto records = f.records();
    EXPECT_EQ(records.files.size(), 2u);
    EXPECT_FALSE(ventrel_lib::oaci_data::read_metadata(*f.folders).countries.contains("FR"));
}

// Here the cancellation comes before any layer is fetched, so the call fails as a whole. It must
// still wait for the chart part it started, and leave a state from which a second call installs
// everything.
TEST(UpdateRun, CancelBeforeTheDownloadsEndsTheRunAfterItsChartInstallAndARetryInstalls) {
    AeroRunFixture f;
    // Le manifeste aéronautique ailleurs : seul le catalogue des cartes attend.
    ventrel_test::DistributionPeer aero(f.temp.path() / "aero");
    f.sources->addresses.aero_base_url = aero.base_url();
    f.publish(f.standard_manifest());
    f.bucket.put("fr_apt.geojson", layer_text("apt"));

    std::atomic<bool> catalogue_served{false};
    f.peer.on_request([&](const ventrel_test::DistributionRequest& request) {
        if (request.key != "oaci-manifest.json") return;
        // The delay keeps the chart part busy well after the cancellation. If the command answered
        // early, catalogue_served would still be false when it is checked.
        std::this_thread::sleep_for(300ms);
        catalogue_served = true;
    });
    // L'annulation arrive pendant la lecture de la liste, avant tout téléchargement.
    f.bucket.objects.on_request([](const ventrel_test::DistributionRequest& request) {
        // A request with an empty key is the listing of the bucket.
        if (request.key.empty()) ventrel_lib::oaci_data::CANCEL_REQUESTED = true;
    });
    const auto cancelled = f.call("update_geojson_data", {});
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(cancelled.value, "Téléchargement annulé");
    EXPECT_TRUE(catalogue_served) << "la mise à jour a répondu pendant que son installation des cartes tournait";
    EXPECT_EQ(f.bucket.objects.count("fr_apt.geojson"), 0u);
    EXPECT_TRUE(f.records().files.empty());
    EXPECT_FALSE(ventrel_lib::oaci_data::read_metadata(*f.folders).countries.contains("FR"));

    // Both hooks are removed before the retry; otherwise the next listing would raise the
    // cancellation again.
    f.peer.on_request({});
    f.bucket.objects.on_request({});
    const auto retried = f.call("update_geojson_data", {});
    ASSERT_TRUE(retried.ok) << retried.text;
    EXPECT_EQ(retried.value["dataState"], "ok");
    EXPECT_EQ(retried.value["oaciState"], "installed");
    // One request over both runs: the cancelled one never reached the package and the retry
    // fetched it once.
    EXPECT_EQ(f.peer.count("files/fr.pmtiles"), 1u);
}

// The flag is still raised when the update is called, and the run succeeds, so it must clear the
// flag on starting. The last call checks that a three-letter country code is refused with an
// explanation.
TEST(UpdateRun, CancelCommandAnswersAtOnceAndARunForgetsAnEarlierCancel) {
    AeroRunFixture f;
    f.bucket.put("fr_asp.geojson", layer_text("asp"));
    const auto cancel = f.call("cancel_geojson_update");
    ASSERT_TRUE(cancel.ok);
    EXPECT_EQ(cancel.value, nullptr);
    EXPECT_TRUE(ventrel_lib::oaci_data::CANCEL_REQUESTED);
    const auto answer = f.call("update_geojson_data", {{"scope", {{"map", false}}}});
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.value["dataState"], "ok");

    const auto refused = f.call("update_geojson_data", {{"country", "FRA"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "code pays invalide: utilisez 2 lettres, ex. FR, CH, BE");
}

// The metadata lock is needed after the downloads, so a poisoned lock fails the call although the
// layer is already in place. No metadata.json is written in that case.
TEST(UpdateRun, PoisonedMetadataLockFailsAfterTheDownloads) {
    AeroRunFixture f;
    f.bucket.put("fr_asp.geojson", layer_text("asp"));
    try {
        auto held = f.folders->geojson_metadata_write_lock->lock();
        ASSERT_TRUE(held.ok());
        // Thrown while the guard is alive, so the guard is destroyed during unwinding; that is
        // what poisons the lock. The catch swallows the exception and the test goes on.
        throw std::runtime_error("panne pendant l'écriture");
    } catch (const std::runtime_error&) {
    }
    const auto answer = f.call("update_geojson_data", {{"scope", {{"map", false}}}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "verrou metadata DATA empoisonné");
    EXPECT_EQ(ventrel_lib::read_file_bytes(f.folder() / "fr_asp.geojson").value_or(""), layer_text("asp"));
    EXPECT_FALSE(fs::exists(f.folder() / "metadata.json"));
}

}  // namespace
