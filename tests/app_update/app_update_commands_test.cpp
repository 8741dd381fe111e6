/*
 * Drives the update commands through the app's dispatcher against a local peer that serves a feed
 * and signed archives. A test publishes a version, a check records it in the shared
 * AppUpdateState, and a download puts the verified archive there as bytes. The tests then read
 * that state under its mutex, next to the requests the peer saw and the progress events the
 * platform collected. A download needs an earlier check that found a version, otherwise it is
 * refused.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include <nlohmann/json.hpp>

#include "app_context/app_handle.hpp"
#include "app_update/desktop/app_update_state.hpp"
#include "app_update/update_constants.hpp"
#include "app_update/update_service.hpp"
#include "commands/json_text_reply.hpp"
#include "peers/update_peer.hpp"
#include "support/dispatch.hpp"
#include "support/file_bytes.hpp"
#include "support/minisign_oracle.hpp"
#include "support/tar_gz.hpp"
#include "support/temp_dir.hpp"
#include "support/test_platform.hpp"

namespace {

using namespace std::chrono_literals;
using ventrel_lib::app_update::desktop::AppUpdateState;
using ventrel_test::MinisignOracle;
using ventrel_test::PeerReply;
using ventrel_test::UpdatePeer;

// The version ends up in the content of both entries, so archives of two versions differ and a
// stale one cannot pass for the new one.
std::string archive_of(const std::string& binary) {
    return ventrel_test::tar_gz({{"ventrel", binary, ventrel_test::TarEntry::Kind::File, 0755},
                                 {"ventrel-pdf-text", "aide " + binary, ventrel_test::TarEntry::Kind::File, 0755}});
}

// Members are built in the order they are declared: dir has to exist before platform and
// install_dir take its path, and platform before app takes it. The oracle is optional because it
// is created only once the minisign tool is known to be present.
struct UpdateFixture : ::testing::Test {
    ventrel_test::TempDir dir;
    std::shared_ptr<ventrel_test::TestPlatform> platform = std::make_shared<ventrel_test::TestPlatform>(dir.path());
    ventrel_lib::app_context::AppHandle app{platform};
    std::shared_ptr<AppUpdateState> state = std::make_shared<AppUpdateState>();
    UpdatePeer peer;
    std::optional<MinisignOracle> oracle;
    std::filesystem::path install_dir = dir.path() / "ventrel";

    void SetUp() override {
        // A skip in SetUp returns at once and the test body does not run, so no test meets an
        // empty oracle.
        if (!MinisignOracle::available()) GTEST_SKIP() << "minisign absent (paquet Debian des essais)";
        oracle.emplace();
        // The app and the fixture share this one object, which is how a test sees what the
        // commands have written.
        app.state().manage(state);
        auto service = std::make_shared<ventrel_lib::app_update::UpdateService>();
        // The placeholders stay in the template and are filled in when the feed is requested, as
        // the request target checked in the first test shows.
        service->feed_url_template = peer.base_url() + "/app/v1/{{target}}-{{arch}}/latest.json";
        service->public_key = oracle->public_key_setting();
        service->current_version = "0.34.3";
        service->install_dir = install_dir;
        app.state().manage(service);
        std::filesystem::create_directories(install_dir);
    }

    // Publie une version : archive signée (version dans le commentaire de confiance) et flux.
    std::string publish(const std::string& version, PeerReply archive_reply = PeerReply(200),
                        const std::string& signed_version = "") {
        const std::string archive = archive_of("binaire " + version);
        const std::string name = "ventrel-" + version + ".tar.gz";
        // The signed comment normally repeats the published version. Passing signed_version makes
        // the two disagree: publish("0.35.0", PeerReply(200), "0.34.0") signs "version:0.34.0
        // file:ventrel-0.35.0.tar.gz" while the feed announces 0.35.0.
        const std::string signature =
            oracle->sign(archive, "version:" + (signed_version.empty() ? version : signed_version) + " file:" + name);
        // Any body given by the caller is replaced here, so archive_reply serves to choose the
        // status, the pacing and the headers.
        archive_reply.body = archive;
        peer.serve_archive(name, archive_reply);
        peer.serve_feed(PeerReply(200, UpdatePeer::feed(version, peer.archive_url(name), signature).dump(),
                                  {{"Content-Type", "application/json"}}));
        // Returned so that a test can compare the kept bytes and the progress totals with what was
        // served.
        return archive;
    }

    ventrel_lib::commands::CommandReply call(const std::string& name) {
        return ventrel_test::dispatch_and_wait(app, name, nlohmann::json::object());
    }
    // EXPECT is used because an ASSERT cannot return from a function that has a result. After a
    // failure the caller goes on with a null JSON value, and the test is already marked as failed.
    nlohmann::json ok(const std::string& name) {
        const auto reply = call(name);
        EXPECT_TRUE(reply.ok) << name << " : " << reply.value;
        return reply.ok ? ventrel_lib::commands::reply_json(reply.value) : nlohmann::json();
    }
    // An error that is not a string is dumped as JSON, so the comparison in the test still prints
    // something readable.
    std::string error_of(const std::string& name) {
        const auto reply = call(name);
        EXPECT_FALSE(reply.ok) << name;
        return reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump();
    }
    // Feed requests go to another path and are not counted, so repeated checks leave this number
    // alone.
    std::size_t downloads() const {
        std::size_t count = 0;
        for (const auto& request : peer.requests()) if (request.target.starts_with("/download/")) ++count;
        return count;
    }
    std::vector<nlohmann::json> progress_events() const {
        std::vector<nlohmann::json> events;
        for (const auto& [name, payload] : platform->events()) {
            if (name == ventrel_lib::app_update::PROGRESS_EVENT) events.push_back(payload);
        }
        return events;
    }
};

TEST_F(UpdateFixture, ChecksTheFeedOfThisMachineAndAnswersEveryKey) {
    // A 204 from the feed means that nothing is newer. The reply still carries each key, with null
    // for the unknown ones.
    peer.serve_feed(PeerReply(204));
    EXPECT_EQ(ok("app_update_check"), (nlohmann::json{{"available", false}, {"currentVersion", "0.34.3"},
                                                      {"version", nullptr}, {"notes", nullptr}, {"date", nullptr}}));
    publish("0.35.0");
    EXPECT_EQ(ok("app_update_check"),
              (nlohmann::json{{"available", true}, {"currentVersion", "0.34.3"}, {"version", "0.35.0"},
                              {"notes", "Corrections."}, {"date", "2026-12-01T08:00:00Z"}}));
    const auto requests = peer.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/app/v1/linux-" + std::string(ventrel_lib::app_update::UPDATE_ARCH) + "/latest.json");
    EXPECT_EQ(requests[0].header("accept"), "application/json");

    // Flux illisible ou en erreur : l'échec est celui du programme de mise à jour, l'état reste.
    peer.serve_feed(PeerReply(500, "panne"));
    EXPECT_EQ(error_of("app_update_check"), "Could not fetch a valid release JSON from the remote: status code 500");
    std::lock_guard guard(state->mutex);
    // The update found by the earlier check, 0.35.0, must survive the failed one.
    ASSERT_TRUE(state->update);
    EXPECT_EQ(state->update->version, "0.35.0");
}

TEST_F(UpdateFixture, DownloadsVerifiesAndKeepsTheArchiveWithThrottledProgress) {
    EXPECT_EQ(error_of("app_update_download"), "aucune mise à jour à télécharger");
    const std::string archive = publish("0.35.0", PeerReply(200).in_pieces(20, 20ms));
    ok("app_update_check");
    EXPECT_EQ(ok("app_update_download"), nullptr);
    {
        // The inner block releases the mutex before the next command is dispatched.
        std::lock_guard guard(state->mutex);
        ASSERT_TRUE(state->bytes);
        EXPECT_EQ(*state->bytes, archive);
        EXPECT_FALSE(state->downloading);
    }
    const auto requests = peer.requests();
    EXPECT_EQ(requests.back().header("accept"), "application/octet-stream");
    const auto events = progress_events();
    // 20 morceaux en environ 400 ms : le premier, un toutes les 150 ms, le dernier forcé.
    ASSERT_GE(events.size(), 3u);
    // Over 400 ms one expects events near 0, 150 and 300 ms and then the last one, four in all.
    // The range from 3 to 6 leaves room for a slow or uneven run.
    EXPECT_LE(events.size(), 6u);
    // The closing event has to carry the full size even when it falls inside the 150 ms pause, or
    // a progress bar would stop short of the end.
    EXPECT_EQ(events.back()["downloaded"], archive.size());
    for (const auto& event : events) EXPECT_EQ(event["total"], archive.size());

    // Même version au contrôle suivant : l'archive reste et rien n'est retéléchargé.
    ok("app_update_check");
    EXPECT_EQ(ok("app_update_download"), nullptr);
    // The second download command succeeded from the kept archive, so the peer has still seen a
    // single archive request.
    EXPECT_EQ(downloads(), 1u);

    // Une version plus récente : l'archive de la précédente est lâchée.
    publish("0.36.0");
    ok("app_update_check");
    {
        std::lock_guard guard(state->mutex);
        EXPECT_FALSE(state->bytes);
    }
    // Plus rien de publié : la mise à jour en attente disparaît, l'installation n'a rien à faire.
    peer.serve_feed(PeerReply(204));
    ok("app_update_check");
    EXPECT_EQ(error_of("app_update_install"), "aucune mise à jour téléchargée");
}

TEST_F(UpdateFixture, WithoutContentLengthEveryEventHasANullTotal) {
    // Without a length the total is unknown, which is reported as null and not as zero.
    const std::string archive = publish("0.35.0", PeerReply(200).in_pieces(4, 10ms).without_length());
    ok("app_update_check");
    EXPECT_EQ(ok("app_update_download"), nullptr);
    const auto events = progress_events();
    ASSERT_FALSE(events.empty());
    for (const auto& event : events) EXPECT_TRUE(event["total"].is_null()) << event;
}

TEST_F(UpdateFixture, ARefusedSignatureKeepsNoBytes) {
    struct Case {
        const char* label;
        std::function<void()> serve;
        std::string error;
    };
    // A second oracle has its own key pair, so its signatures are well formed but do not match the
    // configured key.
    MinisignOracle stranger;
    const std::vector<Case> cases = {
        {"version signée plus ancienne", [&] { publish("0.35.0", PeerReply(200), "0.34.0"); },
         "minisign: the signed version 0.34.0 does not match the feed version 0.35.0"},
        {"autre clé",
         [&] {
             // The signed version agrees with the feed, which leaves the foreign key as the one
             // reason to refuse.
             const std::string archive = archive_of("étranger");
             peer.serve_archive("e.tar.gz", PeerReply(200, archive));
             peer.serve_feed(PeerReply(200, UpdatePeer::feed("0.35.0", peer.archive_url("e.tar.gz"),
                                                             stranger.sign(archive, "version:0.35.0"))
                                                .dump()));
         },
         "minisign: the signature was made with another key than the configured public key"},
        {"octet changé en route",
         [&] {
             std::string archive = publish("0.35.0");
             // Flipping the lowest bit always changes the byte and keeps the length. The feed
             // still holds the signature of the unchanged archive.
             archive[archive.size() / 2] = static_cast<char>(archive[archive.size() / 2] ^ 1);
             peer.serve_archive("ventrel-0.35.0.tar.gz", PeerReply(200, archive));
         },
         "minisign: signature verification failed"},
        {"archive absente", [&] {
             publish("0.35.0");
             peer.serve_archive("ventrel-0.35.0.tar.gz", PeerReply(404, "non"));
         },
         "Download request failed with status code 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.serve();
        ok("app_update_check");
        EXPECT_EQ(error_of("app_update_download"), c.error);
        std::lock_guard guard(state->mutex);
        EXPECT_FALSE(state->bytes);
        // The rows share one fixture. If this flag stayed set, the check of the next row would be
        // refused as a download in progress.
        EXPECT_FALSE(state->downloading);
    }
}

TEST_F(UpdateFixture, ACheckDuringADownloadIsRefusedAndTheDownloadGoesOn) {
    // Ten pieces 60 ms apart keep the download open for about 600 ms, the time in which both
    // refused commands must run.
    publish("0.35.0", PeerReply(200).in_pieces(10, 60ms));
    ok("app_update_check");
    // call blocks until the reply arrives, so the download needs a thread of its own.
    auto download = std::async(std::launch::async, [&] { return call("app_update_download"); });
    // Waiting until the peer sees the download ensures that the check below really meets a running
    // one.
    ASSERT_TRUE(peer.wait_for_download(5s));
    EXPECT_EQ(error_of("app_update_check"), "téléchargement en cours");
    EXPECT_EQ(error_of("app_update_download"), "téléchargement déjà en cours");
    const auto reply = download.get();
    EXPECT_TRUE(reply.ok) << reply.value;
    std::lock_guard guard(state->mutex);
    EXPECT_TRUE(state->bytes);
}

}  // namespace
