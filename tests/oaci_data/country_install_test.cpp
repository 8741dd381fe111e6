/*
 * Runs install_country_task from start to end against a DistributionFixture, whose peer answers
 * and records requests, whose platform records progress events and whose root folder receives the
 * files. Tests publish a JSON manifest, often altered first, call install, then compare the
 * returned outcome or error text with the files on disk, the metadata in oaci-data.json and the
 * number of requests made. Request counts are what show that work was skipped or refused early, so
 * they are taken after any preparatory install. CANCEL_REQUESTED is global to the process, and the
 * tests that raise it must lower it again before another install can succeed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "common/file_io.hpp"
#include "oaci_data/cancel_flag.hpp"
#include "oaci_data/country_install.hpp"
#include "oaci_data/distribution_fixture.hpp"
#include "oaci_data/installed_metadata.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ventrel_lib::Result;
using ventrel_lib::oaci_data::InstallOutcome;
using ventrel_test::DistributionFault;
using ventrel_test::DistributionFixture;

// Blocks until the task has finished, so callers can look at the disk and the counters straight
// away. The fixture is captured by reference and must outlive the call; the country code is copied
// into the lambda.
Result<InstallOutcome> install(DistributionFixture& fixture, const std::string& country) {
    return ventrel_test::run_to_completion<Result<InstallOutcome>>(
        [&fixture, country]() { return ventrel_lib::oaci_data::install_country_task(fixture.app, country); });
}

// An unreadable or missing file yields an empty string, so a comparison with the expected text
// fails with a readable difference.
std::string read_file(const fs::path& path) { return ventrel_lib::read_file_bytes(path).value_or(std::string()); }

// Requêtes d'objets, le manifeste mis à part.
std::size_t artifact_requests(const DistributionFixture& fixture) {
    // Manifest fetches are taken out so that a test can demand zero downloads from a run that
    // still had to read the catalogue.
    return fixture.peer.requests().size() - fixture.peer.count("oaci-manifest.json");
}

// Toutes les clés d'objets que nomme le manifeste.
std::vector<std::string> keys_of(const nlohmann::json& value) {
    // Walks the whole JSON tree depth first: an object's own key comes before those of its
    // members, and a key named twice is returned twice.
    std::vector<std::string> keys;
    if (value.is_object()) {
        // The contains test must come first, because operator[] on a const JSON object has no
        // defined result for a missing name. The string found here is visited again by the loop
        // below, but a plain string adds nothing, so it is counted once.
        if (value.contains("key") && value["key"].is_string()) keys.push_back(value["key"]);
        for (const auto& [name, member] : value.items()) {
            for (auto& key : keys_of(member)) keys.push_back(std::move(key));
        }
    } else if (value.is_array()) {
        for (const auto& member : value) {
            for (auto& key : keys_of(member)) keys.push_back(std::move(key));
        }
    }
    return keys;
}

// Lowers the flag when the test's scope ends, including when an ASSERT returns early; otherwise
// the next test would start already cancelled. Tests declare it before the fixture, so it is
// destroyed last and the flag stays raised until the fixture is gone.
struct CancelReset {
    ~CancelReset() { ventrel_lib::oaci_data::CANCEL_REQUESTED = false; }
};

TEST(CountryInstall, InstallsEverythingRecordsItAndReportsProgress) {
    DistributionFixture fixture;
    const auto manifest = fixture.standard_manifest();
    fixture.publish(manifest);
    // The spaces and small letters are deliberate: the code is trimmed and put in capitals, which
    // is why the metadata below is looked up under FR.
    const auto outcome = install(fixture, " fr ");
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome, InstallOutcome::Installed);

    const fs::path& root = fixture.root();
    // One sample for each destination: the root for maps, terrain for reliefs, and a folder per
    // font under fonts. The bodies carry the version, which lets a later test tell v1 from v2.
    EXPECT_EQ(read_file(root / "world.pmtiles"), "monde w1");
    EXPECT_EQ(read_file(root / "fr.pmtiles"), "carte fr-v1");
    EXPECT_EQ(read_file(root / "terrain" / "fr_2.dem"), "dem2 fr-v1");
    EXPECT_EQ(read_file(root / "fonts" / "Noto Sans Bold" / "8192-8447.pbf"), "glyphes Noto Sans Bold 8192-8447");
    // The country's working folder must be gone once its files are in place.
    EXPECT_FALSE(fs::exists(root / ".downloads" / "fr"));

    const auto metadata = ventrel_lib::oaci_data::read_metadata(*fixture.folders);
    EXPECT_EQ(metadata.world_build, "distribution:w1");
    ASSERT_TRUE(metadata.countries.contains("FR"));
    const auto& entry = metadata.countries.at("FR");
    EXPECT_EQ(entry.source_build, "distribution:v1");
    EXPECT_EQ(entry.pmtiles, "fr.pmtiles");
    EXPECT_EQ(entry.terrain_files, (std::vector<std::string>{"fr_1.dem", "fr_2.dem"}));
    EXPECT_EQ(entry.terrain_terrarium, "fr_terrarium.pmtiles");
    EXPECT_EQ(entry.agglomeration_files, (std::vector<std::string>{"fr_agglo_a.geojson", "fr_agglo_b.geojson"}));
    EXPECT_EQ(entry.railway_file, "fr_rail.geojson");

    // 15 polices, 3 fichiers du monde, 9 du pays.
    const auto events = fixture.platform->events();
    // 28 is the opening event at zero plus one for each of the 27 files. The bound is a minimum,
    // so additional progress events do not break the test.
    ASSERT_GE(events.size(), 28u);
    EXPECT_EQ(events.front().payload["done"], 0);
    // Nothing is finished at the first event, so it has no label of a completed file to give.
    EXPECT_FALSE(events.front().payload.contains("completedLabel"));
    EXPECT_EQ(events.front().payload["total"], 27);
    EXPECT_EQ(events.back().payload["done"], 27);
    EXPECT_EQ(events.back().payload["bytesDone"], events.back().payload["bytesTotal"]);
    // Exactly one request per file: 15 + 3 + 9 = 27, with no repeated download.
    EXPECT_EQ(artifact_requests(fixture), 27u);
}

TEST(CountryInstall, RerunDownloadsNothingAndSendsNoEvent) {
    DistributionFixture fixture;
    fixture.publish(fixture.standard_manifest());
    ASSERT_TRUE(install(fixture, "FR").ok());
    // « worldBuild » perdu : rétabli sans rien télécharger, par les longueurs et les empreintes.
    auto metadata = ventrel_lib::oaci_data::read_metadata(*fixture.folders);
    // Without this record the installer cannot conclude from the metadata alone that the world
    // files are current, so it has to examine the files themselves.
    metadata.world_build.clear();
    ASSERT_TRUE(ventrel_lib::oaci_data::write_metadata(*fixture.folders, metadata).ok());
    // Both counters are read after the first install; the second run must leave them exactly as
    // they are.
    const auto requests = artifact_requests(fixture);
    const auto events = fixture.platform->events().size();

    const auto outcome = install(fixture, "FR");
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome, InstallOutcome::Installed);
    EXPECT_EQ(artifact_requests(fixture), requests);
    EXPECT_EQ(fixture.platform->events().size(), events);
    EXPECT_EQ(ventrel_lib::oaci_data::read_metadata(*fixture.folders).world_build, "distribution:w1");
}

TEST(CountryInstall, PackageListedInLowerCaseInstallsForTheUpperCaseCode) {
    DistributionFixture fixture;
    auto manifest = fixture.standard_manifest();
    // The braces build an object with the single name fr. The package is copied into that new
    // object before the assignment replaces the old table.
    manifest["countries"] = {{"fr", manifest["countries"]["FR"]}};
    fixture.publish(manifest);
    const auto outcome = install(fixture, "FR");
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome, InstallOutcome::Installed);
    // The metadata uses the capital form whatever the spelling in the manifest; a second spelling
    // would make one country look like two.
    EXPECT_TRUE(ventrel_lib::oaci_data::read_metadata(*fixture.folders).countries.contains("FR"));
}

TEST(CountryInstall, CodesThatAreNotTwoLettersAreRefused) {
    DistributionFixture fixture;
    // The second text is the code as the message shows it, after trimming and capitals. The last
    // case is two bytes long in UTF-8, so counting bytes alone would accept it, and it comes back
    // unchanged in the message.
    for (const auto& [code, shown] : std::vector<std::pair<std::string, std::string>>{
             {"fra", "FRA"}, {" f1 ", "F1"}, {"  ", ""}, {"é", "é"}}) {
        const auto outcome = install(fixture, code);
        ASSERT_FALSE(outcome.ok()) << code;
        EXPECT_EQ(outcome.error(), "code pays OACI invalide: " + shown);
    }
    // The code is checked before any network access, so even the manifest has not been asked for.
    EXPECT_TRUE(fixture.peer.requests().empty());
}

TEST(CountryInstall, MissingCatalogueOrPackageChangesNothing) {
    DistributionFixture fixture;
    // Nothing has been published yet. An absent catalogue is a normal outcome and not an error,
    // hence ok() together with CatalogUnavailable.
    auto outcome = install(fixture, "FR");
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, InstallOutcome::CatalogUnavailable);
    auto manifest = fixture.standard_manifest();
    // The catalogue now exists but names only BE, which separates NotPublished from the outcome
    // above.
    manifest["countries"] = {{"BE", fixture.country("be", "v1")}};
    fixture.publish(manifest);
    outcome = install(fixture, "FR");
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, InstallOutcome::NotPublished);
    EXPECT_EQ(artifact_requests(fixture), 0u);
    // Neither run may leave a metadata file behind, since nothing was installed.
    EXPECT_FALSE(fs::exists(fixture.root() / "oaci-data.json"));
}

TEST(CountryInstall, TwoEntriesOnOneFileAreRefusedBeforeAnyDownload) {
    // Each change makes two manifest entries end on the same path, and file is the end of the path
    // that the error must name.
    struct Case {
        const char* label;
        std::function<void(DistributionFixture&, nlohmann::json&)> change;
        std::string file;
    };
    const std::vector<Case> cases = {
        {"police répétée", [](auto&, auto& m) { m["fonts"].push_back(m["fonts"][0]); },
         "fonts/Noto Sans Regular/0-255.pbf"},
        {"deux reliefs du même nom",
         [](auto&, auto& m) { m["countries"]["FR"]["terrain"][1]["file"] = "fr_1.dem"; }, "terrain/fr_1.dem"},
        {"carte du pays sur le fond mondial",
         [](auto&, auto& m) { m["countries"]["FR"]["pmtiles"]["file"] = "world.pmtiles"; }, "world.pmtiles"},
    };
    for (const Case& c : cases) {
        DistributionFixture fixture;
        auto manifest = fixture.standard_manifest();
        c.change(fixture, manifest);
        fixture.publish(manifest);
        // This case needs two installs: the standard manifest first, so that world.pmtiles is on
        // disk and recorded, then the altered one. It shows that a world file needing no download
        // still reserves its name.
        if (std::string(c.label) == "carte du pays sur le fond mondial") {
            // Le fond mondial déjà en place ne peut pas être pris par une entrée du pays.
            auto first = fixture.standard_manifest();
            fixture.publish(first);
            ASSERT_TRUE(install(fixture, "FR").ok());
            fixture.publish(manifest);
        }
        // Taken after the optional first install, which has already made its own requests;
        // comparing with zero would fail for the last case.
        const auto before = artifact_requests(fixture);
        const auto outcome = install(fixture, "FR");
        ASSERT_FALSE(outcome.ok()) << c.label;
        // Only the start and the end of the message are compared, which leaves the folder part of
        // the path free.
        EXPECT_TRUE(outcome.error().starts_with("deux entrées du manifeste visent le même fichier: ")) << outcome.error();
        EXPECT_TRUE(outcome.error().ends_with(c.file)) << outcome.error();
        EXPECT_EQ(artifact_requests(fixture), before) << c.label;
    }
}

TEST(CountryInstall, OneInstallPerCountryAtATime) {
    DistributionFixture fixture;
    const auto manifest = fixture.standard_manifest();
    // Slowing every file keeps the first install busy long enough for the second to arrive during
    // it, and lets parallel downloads overlap measurably.
    for (const auto& key : keys_of(manifest)) fixture.peer.set_fault(key, DistributionFault::Slow);
    fixture.publish(manifest);
    std::vector<std::thread> runs;
    // The vector has its final size before the threads start, so each one writes to its own slot
    // and nothing moves. A slot left unwritten would still hold a failure and be caught below.
    std::vector<Result<InstallOutcome>> outcomes(2, ventrel_lib::fail(std::string("pas fini")));
    // The index is captured by value because the loop changes it while the threads are running;
    // the rest is shared by reference.
    for (std::size_t i = 0; i < 2; ++i) runs.emplace_back([&, i] { outcomes[i] = install(fixture, "FR"); });
    for (auto& run : runs) run.join();
    for (const auto& outcome : outcomes) {
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(*outcome, InstallOutcome::Installed);
    }
    // La seconde a attendu la première et trouvé le paquet en place.
    for (const auto& key : keys_of(manifest)) EXPECT_EQ(fixture.peer.count(key), 1u) << key;
    // Six au plus ; combien se recouvrent dépend de la charge de la machine, mais jamais un seul.
    EXPECT_LE(fixture.peer.max_in_flight(), 6u);
    // A value of 1 would mean that the files were fetched one after another.
    EXPECT_GE(fixture.peer.max_in_flight(), 2u);
}

TEST(CountryInstall, NewVersionReplacesOnlyTheCountryAndDeletesWhatItNoLongerNames) {
    DistributionFixture fixture;
    auto manifest = fixture.standard_manifest();
    fixture.publish(manifest);
    ASSERT_TRUE(install(fixture, "FR").ok());
    // The v2 package gives the country's map new contents under the same name, whereas the
    // agglomerations below also change names. Both ways of replacing a file are therefore covered.
    manifest["countries"]["FR"] = fixture.country("fr", "v2");
    manifest["countries"]["FR"]["agglomerations"] = {fixture.artifact("fr_villes_a.geojson", "va"),
                                                     fixture.artifact("fr_villes_b.geojson", "vb")};
    fixture.publish(manifest);
    const auto outcome = install(fixture, "FR");
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    const fs::path& root = fixture.root();
    EXPECT_EQ(read_file(root / "fr.pmtiles"), "carte fr-v2");
    // The names recorded by the previous install are compared with the new package, and those it
    // no longer lists are deleted.
    EXPECT_FALSE(fs::exists(root / "fr_agglo_a.geojson"));
    EXPECT_FALSE(fs::exists(root / "fr_agglo_b.geojson"));
    EXPECT_TRUE(fs::exists(root / "fr_villes_a.geojson"));
    // One request in total over both installs: the world map and the fonts were not fetched again
    // for the new country version.
    EXPECT_EQ(fixture.peer.count("files/world.pmtiles"), 1u);
    EXPECT_EQ(fixture.peer.count("fonts/Noto Sans Regular/0-255.pbf"), 1u);
    EXPECT_EQ(ventrel_lib::oaci_data::read_metadata(*fixture.folders).countries.at("FR").source_build,
              "distribution:v2");
}

TEST(CountryInstall, LeftoverOfThePreviousVersionDoesNotFailTheInstall) {
    DistributionFixture fixture;
    auto manifest = fixture.standard_manifest();
    fixture.publish(manifest);
    ASSERT_TRUE(install(fixture, "FR").ok());
    // Un dossier non vide à la place d'un ancien fichier : sa suppression échoue.
    const fs::path stuck = fixture.root() / "fr_agglo_a.geojson";
    // The regular file has to go before a directory can take its name. The child folder makes the
    // directory non-empty, and a plain remove refuses that on every platform.
    fs::remove(stuck);
    fs::create_directories(stuck / "occupé");
    manifest["countries"]["FR"]["version"] = "v2";
    manifest["countries"]["FR"]["agglomerations"] = {fixture.artifact("fr_villes_a.geojson", "va"),
                                                     fixture.artifact("fr_villes_b.geojson", "vb")};
    fixture.publish(manifest);
    // Capture must be closed before the first ASSERT, since an early return would leave stderr
    // redirected for the following tests.
    testing::internal::CaptureStderr();
    const auto outcome = install(fixture, "FR");
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome, InstallOutcome::Installed);
    // The failed deletion is only logged. The new version is recorded all the same, as the checks
    // below confirm.
    EXPECT_NE(log.find("suppression de l'ancienne donnée"), std::string::npos) << log;
    EXPECT_EQ(ventrel_lib::oaci_data::read_metadata(*fixture.folders).countries.at("FR").source_build,
              "distribution:v2");
    EXPECT_FALSE(fs::exists(fixture.root() / ".downloads" / "fr"));
}

TEST(CountryInstall, CancelledRunIsReportedCancelledAndTheNextOneResumes) {
    CancelReset reset;
    DistributionFixture fixture;
    auto manifest = fixture.standard_manifest();
    // A body of 300 KiB, or 307200 bytes, sent slowly leaves a wide interval in which the partial
    // file exists but is incomplete.
    manifest["countries"]["FR"]["pmtiles"] = fixture.artifact("fr.pmtiles", std::string(300 * 1024, 'c'));
    fixture.peer.set_fault("files/fr.pmtiles", DistributionFault::Slow);
    fixture.publish(manifest);
    const auto partial = fixture.root() / ".downloads" / "fr" / ".fr.pmtiles.download";
    // Annulé dès que des octets de la carte sont arrivés, bien avant la fin de son corps lent.
    std::thread canceller([&] {
        std::error_code missing;
        const auto limit = std::chrono::steady_clock::now() + 10s;
        // On error file_size returns the largest integer and not zero, so the error code must be
        // tested as well; otherwise the loop would stop while the file does not exist yet. The
        // deadline keeps a broken download from hanging the test.
        while ((fs::file_size(partial, missing) == 0 || missing) && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(1ms);
        }
        ventrel_lib::oaci_data::CANCEL_REQUESTED = true;
    });
    auto outcome = install(fixture, "FR");
    // Joined before any ASSERT, because destroying a thread that is still joinable ends the whole
    // process.
    canceller.join();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "Téléchargement annulé");
    EXPECT_FALSE(fs::exists(fixture.root() / "oaci-data.json"));
    EXPECT_FALSE(fs::exists(fixture.root() / "fr.pmtiles"));
    ASSERT_TRUE(fs::exists(partial));
    // Read once the run has ended, so the size no longer moves and can be compared with the range
    // asked for later.
    const auto kept = fs::file_size(partial);

    fixture.peer.set_fault("files/fr.pmtiles", DistributionFault::None);
    // CancelReset acts only at the end of the test, so the flag must be lowered by hand for the
    // second run.
    ventrel_lib::oaci_data::CANCEL_REQUESTED = false;
    outcome = install(fixture, "FR");
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    bool resumed = false;
    for (const auto& request : fixture.peer.requests()) {
        // The second run must ask for the rest only: with 65536 bytes kept, the range would be
        // bytes=65536-.
        if (request.key == "files/fr.pmtiles" && request.range == "bytes=" + std::to_string(kept) + "-") resumed = true;
    }
    EXPECT_TRUE(resumed);
    // The final size shows that the kept bytes and the remainder were joined without gap or
    // overlap.
    EXPECT_EQ(fs::file_size(fixture.root() / "fr.pmtiles"), 300u * 1024u);
}

TEST(CountryInstall, CancelAfterTheLastDownloadInstallsNothing) {
    CancelReset reset;
    DistributionFixture fixture;
    fixture.publish(fixture.standard_manifest());
    fixture.platform->on_event([](const ventrel_test::PageEvent& event) {
        // True only at full count, for example 27 of 27, so the flag goes up when every byte has
        // arrived but before the files are moved into place. A last cancellation check between
        // those two steps is what this test requires.
        if (event.payload["done"] == event.payload["total"]) ventrel_lib::oaci_data::CANCEL_REQUESTED = true;
    });
    const auto outcome = install(fixture, "FR");
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "Téléchargement annulé");
    EXPECT_FALSE(fs::exists(fixture.root() / "fr.pmtiles"));
    EXPECT_FALSE(fs::exists(fixture.root() / "oaci-data.json"));
}

TEST(CountryInstall, ManifestRulesAndUnsafeNamesStopBeforeAnyDownload) {
    struct Case {
        const char* label;
        std::function<void(nlohmann::json&)> change;
        std::string message;
    };
    // Each change breaks one rule of an otherwise valid manifest. The percent-encoded cases stand
    // for dots in a path: they are refused as written, and the message repeats the raw text
    // without decoding it.
    const std::vector<Case> cases = {
        {"sans monde", [](auto& m) { m["world"] = nullptr; },
         "fond mondial absent du manifeste R2; republiez un pays avec l'atelier à jour"},
        {"une agglomération", [](auto& m) { m["countries"]["FR"]["agglomerations"].erase(1); },
         "paquet FR: deux fichiers d'agglomérations sont requis"},
        {"police inconnue", [](auto& m) { m["fonts"][0]["font"] = "Comic Sans"; }, "police OACI non autorisée"},
        {"nom avec dossier", [](auto& m) { m["countries"]["FR"]["peak"]["file"] = "../peak.geojson"; },
         "nom de fichier DATA invalide: ../peak.geojson"},
        {"nom encodé", [](auto& m) { m["countries"]["FR"]["railway"]["file"] = "%2e%2e"; },
         "nom de fichier DATA invalide: %2e%2e"},
        {"clé encodée", [](auto& m) { m["countries"]["FR"]["railway"]["key"] = "files/%2E%2E/rail"; },
         "clé de distribution invalide: files/%2E%2E/rail"},
    };
    for (const Case& c : cases) {
        DistributionFixture fixture;
        auto manifest = fixture.standard_manifest();
        c.change(manifest);
        fixture.publish(manifest);
        const auto outcome = install(fixture, "FR");
        ASSERT_FALSE(outcome.ok()) << c.label;
        EXPECT_EQ(outcome.error(), c.message) << c.label;
        // Zero here means that the whole manifest is validated first; a check made file by file
        // could have fetched earlier entries.
        EXPECT_EQ(artifact_requests(fixture), 0u) << c.label;
        EXPECT_FALSE(fs::exists(fixture.root() / "oaci-data.json")) << c.label;
    }
}

}  // namespace
