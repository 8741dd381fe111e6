// Synchronisation de bout en bout contre le vrai serveur de comptes du projet, en TLS sur la boucle
// locale : deux installations (deux magasins, deux trousseaux) d'un même compte convergent,
// conflits, limites des lots, passes de tirage, pannes du serveur en plein lot, déconnexion.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "account/remembered_credentials.hpp"
#include "account/session.hpp"
#include "account_server.hpp"
#include "common/time_text.hpp"
#include "persistence/account_purge.hpp"
#include "persistence/aircraft_store.hpp"
#include "persistence/auth_state.hpp"
#include "persistence/flight_track_store.hpp"
#include "persistence/navigation_store.hpp"
#include "persistence/remote_apply.hpp"
#include "persistence/settings_store.hpp"
#include "persistence/user_waypoint_store.hpp"
#include "sync/cycle.hpp"
#include "sync/pending_changes.hpp"
#include "sync/push.hpp"
#include "support/account_session.hpp"
#include "support/dispatch.hpp"
#include "support/memory_credential_store.hpp"
#include "support/run_task.hpp"
#include "support/store_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_platform.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using namespace ventrel_lib;
using namespace std::chrono_literals;
using nlohmann::json;
using sync::SyncReport;
using ventrel_test::run_task;

// Both installations use this address: a_ signs up with it and b_ signs in to the same account.
constexpr const char* EMAIL = "pilote@example.fr";

struct Installation {
    ventrel_test::StoreFixture store;
    std::shared_ptr<ventrel_test::MemoryCredentialStore> credentials = std::make_shared<ventrel_test::MemoryCredentialStore>();

    account::AccountStore account() const { return {store.db, credentials}; }
    persistence::AppDb& db() const { return *store.db; }

    account::AccountResult<SyncReport> cycle() const {
        return run_task<account::AccountResult<SyncReport>>([store = account()] { return sync::sync_cycle(store); });
    }
    SyncReport cycle_ok() const {
        auto report = cycle();
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a
        // failure the test goes on with an empty report.
        EXPECT_TRUE(report.ok()) << report.error().code << ": " << report.error().message;
        return report.value_or(SyncReport{});
    }
    std::int64_t count(const std::string& table) const { return store.integer("SELECT COUNT(*) FROM " + table); }
};

json navigation(const std::string& id, const std::string& name, std::int64_t sort_order = 0) {
    // The library turns a braced list into an object when each element is a pair that starts with
    // a string. waypoints holds two objects, not pairs, so it becomes an array.
    return {{"id", id},
            {"name", name},
            {"date", "2026-06-01"},
            {"sortOrder", sort_order},
            {"waypoints", {{{"name", "LFPN"}, {"lat", 48.75}, {"lng", 2.1}}, {{"name", "LFOB"}, {"lat", 49.45}, {"lng", 2.1}}}}};
}

json track(const std::string& id, std::int64_t started_at, int points) {
    json list = json::array();
    for (int i = 0; i < points; ++i) {
        list.push_back({{"t", started_at + i * 1000}, {"lat", 48.0 + i * 1e-4}, {"lng", 2.0 + i * 1e-4}, {"altFt", 1500 + i % 300}});
    }
    return {{"id", id}, {"name", "Vol " + id}, {"startedAt", started_at}, {"points", std::move(list)}};
}

persistence::UserWaypoint waypoint(const std::string& id, const std::string& name) {
    const std::string now = *iso_from_ms(now_ms());
    return {id, name, 45.1, 5.8, "piste en herbe", now, now};
}

// The two databases may return the same documents in a different order, so the lists are sorted
// before comparison. A document without an id sorts as an empty string instead of throwing.
json sorted_by_id(json list) {
    std::sort(list.begin(), list.end(), [](const json& a, const json& b) { return a.value("id", "") < b.value("id", ""); });
    return list;
}

// Tout ce qu'une installation garde de synchronisé, relu par les lectures de la page.
json documents(const Installation& installation) {
    auto& db = installation.db();
    json tracks = json::array();
    // The summaries only serve to find the ids; each flight is then read in full, so that a
    // comparison of two installations covers the points too.
    const json summaries = persistence::get_flight_tracks(db).value();
    for (const auto& summary : summaries) {
        tracks.push_back(persistence::get_flight_track(db, summary["id"].get<std::string>()).value());
    }
    // Only the shared part of prefs is kept below, since keys such as uiScale are meant to differ
    // between installations. An installation without prefs counts as having an empty object.
    const json settings = persistence::get_settings(db).value();
    return {{"navigations", sorted_by_id(persistence::get_navigations(db).value())},
            {"aircraft", sorted_by_id(persistence::get_aircraft_profiles(db).value())},
            {"waypoints", sorted_by_id(json(persistence::get_user_waypoints(db).value()))},
            {"tracks", sorted_by_id(tracks)},
            {"sharedPrefs", persistence::shared_prefs(settings.value("prefs", json::object()))}};
}

// Starts one TLS server per test and signs two installations in to the same account. The client
// finds the server through VENTREL_CONVEX_URL, which must therefore be set before the first call.
class SyncCycle : public testing::Test {
protected:
    SyncCycle()
        : server_(ventrel_account_server::ServerOptions{.database = dir_.path() / "comptes.sqlite",
                                                       .codes_file = dir_.path() / "codes.jsonl",
                                                       .tls = true,
                                                       .quiet = true}) {
        ::setenv("VENTREL_CONVEX_URL", server_.base_url().c_str(), 1);
        ::unsetenv("VENTREL_CONVEX_SITE_URL");
    }
    // The variable belongs to the whole process, so the next test would otherwise inherit the
    // address of a server that is gone.
    ~SyncCycle() override { ::unsetenv("VENTREL_CONVEX_URL"); }

    void SetUp() override {
        // Sign-up comes first, as it creates the account that b_ signs in to. A fatal failure in
        // establish leaves only that helper, but GoogleTest then skips the test body.
        establish(a_, ventrel_test::sign_up_tokens(server_, EMAIL));
        establish(b_, ventrel_test::sign_in_tokens(EMAIL));
    }

    static void establish(const Installation& installation, const account::AccountResult<account::Tokens>& tokens) {
        ASSERT_TRUE(tokens.ok()) << tokens.error().message;
        auto status = run_task<account::AccountResult<account::AccountStatus>>(
            [store = installation.account(), tokens = *tokens] { return account::establish_session(store, tokens); });
        ASSERT_TRUE(status.ok()) << status.error().message;
        ASSERT_TRUE(status->signed_in);
    }

    // Cycles jusqu'à ce qu'il ne reste rien à pousser.
    static int drain(const Installation& installation) {
        int cycles = 0;
        do {
            installation.cycle_ok();
            ++cycles;
        } while (sync::pending_count(installation.db()) > 0 && cycles < 100);
        return cycles;
    }

    // Members are built in this order and destroyed in reverse, so the directory exists before the
    // server opens its files in it and is destroyed after the server.
    ventrel_test::TempDir dir_;
    ventrel_account_server::AccountServer server_;
    Installation a_;
    Installation b_;
};

TEST_F(SyncCycle, TwoInstallationsConvergeAndADeletionTravelsAsATombstone) {
    auto& db = a_.db();
    ASSERT_TRUE(persistence::put_navigation(db, navigation("nav-1", "Toussus – Beauvais")).ok());
    ASSERT_TRUE(persistence::put_aircraft_profile(db, {{"id", "aircraft-1"}, {"name", "F-GABC"}, {"groundSpeedKt", 105},
                                                       {"fuelBurnLph", 28}}, std::nullopt).ok());
    ASSERT_TRUE(persistence::put_user_waypoint(db, waypoint("wpt-1", "Ferme")).ok());
    ASSERT_TRUE(persistence::put_flight_track(db, track("trk-1", 1'750'000'000'000, 600)).ok());
    ASSERT_TRUE(persistence::put_setting(db, "prefs", {{"language", "fr"}, {"routeVisible", true}, {"uiScale", "large"}}).ok());
    // b_ gets its own uiScale before the pull, to show that incoming preferences are merged with
    // the local ones and do not replace them.
    ASSERT_TRUE(persistence::put_setting(b_.db(), "prefs", {{"uiScale", "small"}}).ok());
    // One navigation, one aircraft, one waypoint, one flight and the preferences as a single item
    // make 5. What b_ wrote is in another database.
    EXPECT_EQ(sync::pending_count(db), 5u);

    const SyncReport pushed = a_.cycle_ok();
    EXPECT_EQ(pushed.pushed, 5u);
    EXPECT_EQ(pushed.pending, 0u);
    ASSERT_TRUE(pushed.last_online_ms.has_value());
    EXPECT_EQ(sync::sync_status(db).last_online_ms, pushed.last_online_ms);

    const SyncReport pulled = b_.cycle_ok();
    EXPECT_GE(pulled.pulled, 5u);
    EXPECT_EQ(documents(a_), documents(b_));
    // Les préférences propres à l'installation restent chez elle.
    EXPECT_EQ(persistence::get_settings(b_.db()).value()["prefs"]["uiScale"], "small");
    EXPECT_EQ(persistence::get_settings(db).value()["prefs"]["uiScale"], "large");

    ASSERT_TRUE(persistence::delete_navigation(db, "nav-1").ok());
    EXPECT_EQ(a_.cycle_ok().deletions_sent, 1u);
    // It must be gone after the successful push, or the same deletion would stay in line to be
    // sent again.
    EXPECT_EQ(a_.count("sync_tombstones"), 0);
    b_.cycle_ok();
    EXPECT_EQ(b_.count("navigations"), 0);
    EXPECT_EQ(b_.count("sync_tombstones"), 0) << "une suppression distante n'écrit pas de pierre tombale";
    EXPECT_EQ(sync::pending_count(b_.db()), 0u);
    EXPECT_EQ(documents(a_), documents(b_));
}

// Modifications concurrentes : la plus récente l'emporte des deux côtés, qu'elle arrive au
// serveur en premier ou en second.
TEST_F(SyncCycle, ConcurrentEditsEndEqualWithTheLaterVersion) {
    ASSERT_TRUE(persistence::put_navigation(a_.db(), navigation("nav-1", "Départ")).ok());
    a_.cycle_ok();
    b_.cycle_ok();

    ASSERT_TRUE(persistence::put_navigation(a_.db(), navigation("nav-1", "Version A, plus ancienne")).ok());
    // Keeps the two writes out of the same millisecond, so that one of them is clearly the later.
    std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(persistence::put_navigation(b_.db(), navigation("nav-1", "Version B, plus récente")).ok());
    // B pushes first, so A's older version reaches the server second. It is refused, and A's cycle
    // counts one conflict and takes B's version.
    b_.cycle_ok();
    const SyncReport late = a_.cycle_ok();
    EXPECT_EQ(late.conflicts, 1u) << "le serveur garde la version de B et la renvoie comme gagnante";
    b_.cycle_ok();
    EXPECT_EQ(documents(a_), documents(b_));
    EXPECT_EQ(documents(a_)["navigations"][0]["name"], "Version B, plus récente");

    // The same course with the roles swapped: A now holds the later version and pushes first, so
    // the conflict falls on B's older one.
    ASSERT_TRUE(persistence::put_navigation(b_.db(), navigation("nav-1", "B encore, plus ancienne")).ok());
    std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(persistence::put_navigation(a_.db(), navigation("nav-1", "A, plus récente")).ok());
    a_.cycle_ok();
    EXPECT_EQ(b_.cycle_ok().conflicts, 1u);
    a_.cycle_ok();
    EXPECT_EQ(documents(a_), documents(b_));
    EXPECT_EQ(documents(b_)["navigations"][0]["name"], "A, plus récente");
}

TEST_F(SyncCycle, PushBatchesRespectTheLimitsAndTheRestWaitsForTheNextCycle) {
    auto& db = a_.db();
    json navs = json::array();
    for (int i = 0; i < 250; ++i) navs.push_back(navigation("nav-" + std::to_string(i), "Nav " + std::to_string(i), i));
    ASSERT_TRUE(persistence::put_navigations(db, navs).ok());
    // Seven flights exceed the limit of 5 per push by two, and their start times rise with i,
    // which lets the test check that trk-0 leaves first.
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(persistence::put_flight_track(db, track("trk-" + std::to_string(i), 1000 + i, 20)).ok());
    // Des préférences sans aucune des dix clés : rien ne part, rien n'attend.
    ASSERT_TRUE(persistence::put_setting(db, "prefs", {{"uiScale", "large"}}).ok());
    ASSERT_TRUE(persistence::put_setting(db, "ecmwfWeatherSettings", {{"language", "fr"}}).ok());
    // 250 navigations wait, but the count shows 200 of them, the size of one batch. It can
    // therefore understate a long queue, and after the first push it reads 50. Neither setting
    // adds to it.
    EXPECT_EQ(sync::pending_count(db), 200u + 7u);

    auto batch = sync::read_push_batch(db);
    ASSERT_TRUE(batch.ok());
    EXPECT_EQ(batch->navigations.size(), 200u);
    EXPECT_EQ(batch->tracks.size(), 5u);
    const json args = batch->arguments();
    EXPECT_EQ(args["settings"], json::array());
    EXPECT_EQ(args["tracks"][0]["trackId"], "trk-0") << "les plus anciens d'abord";
    // All six keys must be there as arrays even with nothing to send, as is the case here for
    // aircraft, waypoints and deletions.
    for (const char* key : {"navigations", "aircraft", "waypoints", "tracks", "settings", "deletions"}) {
        EXPECT_TRUE(args[key].is_array()) << key;
    }

    const SyncReport first = a_.cycle_ok();
    EXPECT_EQ(first.pushed, 205u);
    EXPECT_EQ(first.pending, 50u + 2u);
    EXPECT_EQ(a_.store.integer("SELECT COUNT(*) FROM settings WHERE dirty = 1"), 0) << "réglages dirty lus puis nettoyés";
    EXPECT_EQ(a_.cycle_ok().pushed, 52u);
    EXPECT_EQ(sync::pending_count(db), 0u);
    b_.cycle_ok();
    EXPECT_EQ(documents(a_), documents(b_));
}

// Les vols tirés par pages de 5 (pas 200, qui dépasserait le délai d'un appel avec de longs vols) et
// au plus 20 passes par cycle : 105 vols demandent deux cycles à la seconde installation.
TEST_F(SyncCycle, PullPagesOfFiveTracksStopAfterTwentyPasses) {
    for (int i = 0; i < 105; ++i) ASSERT_TRUE(persistence::put_flight_track(a_.db(), track("trk-" + std::to_string(i), 1000 + i, 3)).ok());
    // 105 flights at 5 per push make exactly 21 cycles.
    EXPECT_EQ(drain(a_), 21);

    // a_ has already pulled during its own cycles, so only the difference belongs to b_.
    const std::size_t pulls_before = server_.calls_to("sync:pull");
    b_.cycle_ok();
    EXPECT_EQ(server_.calls_to("sync:pull") - pulls_before, 20u);
    // 20 passes of 5 flights bring 100. The cycle still succeeds, and pending is 0 although 5
    // flights are missing, because it counts only what b_ has to push.
    EXPECT_EQ(b_.count("flight_tracks"), 100);
    EXPECT_EQ(sync::sync_status(b_.db()).pending, 0u);
    b_.cycle_ok();
    EXPECT_EQ(b_.count("flight_tracks"), 105);
    EXPECT_EQ(documents(a_), documents(b_));
}

// Une écriture de la page pendant que la poussée attend sa réponse garde son drapeau : elle part
// au cycle suivant au lieu d'être perdue.
TEST_F(SyncCycle, AWriteDuringThePushStaysDirty) {
    ASSERT_TRUE(persistence::put_navigation(a_.db(), navigation("nav-1", "Envoyée")).ok());
    server_.delay_next_call("sync:push", 400ms);
    const std::size_t pushes = server_.calls_to("sync:push");
    auto cycle = ventrel_test::start_task<account::AccountResult<SyncReport>>(
        [store = a_.account()] { return sync::sync_cycle(store); });
    // The counter moves when the server receives the call, while the answer is held back for 400
    // ms. The loop gives up after 200 rounds of 5 ms, about 1 s, so a push that never comes can't
    // hang it.
    for (int i = 0; i < 200 && server_.calls_to("sync:push") == pushes; ++i) std::this_thread::sleep_for(5ms);
    // Same id as the document on its way, so the row changes between the moment it was read for
    // the batch and the moment the answer clears its flag.
    ASSERT_TRUE(persistence::put_navigation(a_.db(), navigation("nav-1", "Écrite pendant la poussée")).ok());
    auto report = ventrel_test::await_task(std::move(cycle));
    ASSERT_TRUE(report.ok());
    // Clearing by id alone would give 0 here and lose the second text; the flag may only fall if
    // the row is still the one that was sent.
    EXPECT_EQ(report->pending, 1u);

    a_.cycle_ok();
    b_.cycle_ok();
    EXPECT_EQ(documents(b_)["navigations"][0]["name"], "Écrite pendant la poussée");
    EXPECT_EQ(documents(a_), documents(b_));
}

// La déconnexion prend le verrou des cycles : un tirage en vol finit avant la purge et ne réécrit
// jamais les documents de l'ancien compte après elle.
TEST_F(SyncCycle, ASignOutPurgeWaitsForTheCycleInFlight) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(persistence::put_navigation(a_.db(), navigation("nav-" + std::to_string(i), "N")).ok());
    a_.cycle_ok();

    server_.delay_next_call("sync:pull", 400ms);
    const std::size_t pulls = server_.calls_to("sync:pull");
    auto cycle = ventrel_test::start_task<account::AccountResult<SyncReport>>(
        [store = b_.account()] { return sync::sync_cycle(store); });
    for (int i = 0; i < 200 && server_.calls_to("sync:pull") == pulls; ++i) std::this_thread::sleep_for(5ms);
    // The coroutine waits for the same lock that the cycle holds. permit lives until the purge has
    // returned, so no other holder of the lock can run in the middle of it.
    auto purge = ventrel_test::start_task<Status>([db = b_.store.db]() -> runtime::Task<Status> {
        auto permit = co_await sync::sync_lock().acquire();
        co_return persistence::purge_account_data(*db);
    });
    ASSERT_TRUE(ventrel_test::await_task(std::move(cycle)).ok());
    ASSERT_TRUE(ventrel_test::await_task(std::move(purge)).ok());
    EXPECT_EQ(b_.count("navigations"), 0);
    // The pull cursors go as well; a cursor left behind would make the next account's first pull
    // start partway and miss older documents.
    EXPECT_EQ(b_.count("sync_state WHERE key LIKE 'cursor_%'"), 0);
}

// Un id réécrit après sa suppression : la poussée n'envoie pas de pierre tombale pour une ligne
// qui existe, et le document arrive de l'autre côté.
TEST_F(SyncCycle, ARecreatedIdTravelsAsADocumentNotAsADeletion) {
    ASSERT_TRUE(persistence::put_navigation(a_.db(), navigation("nav-1", "Première")).ok());
    a_.cycle_ok();
    b_.cycle_ok();
    ASSERT_TRUE(persistence::delete_navigation(a_.db(), "nav-1").ok());
    // After the deletion and this write, nav-1 exists again. If a deletion were sent along with
    // the row, the server could drop the document it has just received.
    ASSERT_TRUE(persistence::put_navigation(a_.db(), navigation("nav-1", "Recréée")).ok());
    auto batch = sync::read_push_batch(a_.db());
    ASSERT_TRUE(batch.ok());
    EXPECT_TRUE(batch->tombstones.empty());
    EXPECT_EQ(a_.cycle_ok().deletions_sent, 0u);
    b_.cycle_ok();
    EXPECT_EQ(documents(b_)["navigations"][0]["name"], "Recréée");
}

// Le serveur tombe au milieu d'un lot (500 après avoir tout enregistré, connexion coupée,
// silence de 25 s au-delà des 20 s du client) : le cycle échoue, le suivant reprend, rien ne se perd.
TEST_F(SyncCycle, TheNextCycleRecoversFromAServerFailureMidBatch) {
    struct Case {
        const char* label;
        const char* path;
        ventrel_test::PeerReply reply;
    };
    const Case cases[] = {
        {"500 après une poussée enregistrée", "sync:push", ventrel_test::PeerReply(500, "{}")},
        {"connexion coupée au tirage", "sync:pull", ventrel_test::PeerReply(200, "{}").cut_after(0)},
        {"connexion coupée à la poussée", "sync:push", ventrel_test::PeerReply(200, "{}").cut_after(0)},
        {"silence de 25 s au tirage", "sync:pull",
         ventrel_test::PeerReply(200, R"({"status":"success","value":{}})").after(25s)},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The suffix takes the old value of round and round then goes up: the first case writes
        // nav-0 but starts its flight at 5001, and the final count uses the raised value.
        const std::string suffix = std::to_string(round++);
        ASSERT_TRUE(persistence::put_navigation(a_.db(), navigation("nav-" + suffix, c.label)).ok());
        ASSERT_TRUE(persistence::put_flight_track(a_.db(), track("trk-" + suffix, 5000 + round, 50)).ok());
        ASSERT_TRUE(persistence::put_navigation(b_.db(), navigation("nav-b" + suffix, c.label)).ok());
        server_.fault_after_next_call(c.path, c.reply);
        // cycle() and not cycle_ok(), since a failure is expected. In the silent case this call
        // lasts about 20 s, until the client gives up.
        auto failed = a_.cycle();
        ASSERT_FALSE(failed.ok());
        EXPECT_TRUE(failed.error().code == "offline" || failed.error().code == "server") << failed.error().code;
        // b_ goes first: when the push was recorded before the fault, it can already pull
        // documents that a_ still holds as unsent. a_ then sends them again, and b_ takes up the
        // rest.
        b_.cycle_ok();
        a_.cycle_ok();
        b_.cycle_ok();
        EXPECT_EQ(documents(a_), documents(b_));
        EXPECT_EQ(sync::pending_count(a_.db()) + sync::pending_count(b_.db()), 0u);
        // Each case adds one navigation from each side, so 2 are expected after the first and 8
        // after the fourth. A document sent twice must not show up twice.
        EXPECT_EQ(a_.count("navigations"), 2 * round);
    }
}

// Entretien de la session en fin de cycle : un jeton d'accès de 59 minutes qui se vérifie reste,
// un de 61 minutes est renouvelé une fois.
TEST_F(SyncCycle, TheUpkeepRenewsAnAccessTokenIssuedAnHourAgo) {
    struct Case {
        std::int64_t age_min;
        std::size_t refreshes;
    };
    for (const Case c : {Case{59, 0}, Case{61, 1}}) {
        auto row = persistence::read_auth_state(a_.db(), *a_.credentials).value().value();
        // iat is in seconds. exp lies two hours after it, so the 61-minute token still has 59
        // minutes to run: its age triggers the renewal, not its expiry.
        const std::int64_t iat = now_ms() / 1000 - c.age_min * 60;
        // Signed with the server's active key and with its own address as issuer, because the case
        // is about tokens that pass verification.
        row.access_token = server_.sign_jwt({{"alg", "RS256"}, {"typ", "JWT"}, {"kid", server_.active_kid()}},
                                            {{"sub", row.user_id}, {"iss", server_.base_url()}, {"aud", "convex"},
                                             {"iat", iat}, {"exp", iat + 7200}});
        ASSERT_TRUE(persistence::write_auth_state(a_.db(), *a_.credentials, row).ok());
        const std::size_t before = server_.refresh_requests();
        a_.cycle_ok();
        EXPECT_EQ(server_.refresh_requests() - before, c.refreshes) << c.age_min << " min";
    }
}

// Serveur injoignable : « sync_now » échoue hors ligne et laisse tout en attente ; l'état répond
// sans réseau, avec l'heure du dernier échange réussi.
TEST_F(SyncCycle, OfflineCycleFailsAndStatusStillAnswers) {
    const std::int64_t online = a_.cycle_ok().last_online_ms.value();
    ASSERT_TRUE(persistence::put_navigation(a_.db(), navigation("nav-1", "Hors ligne")).ok());
    ::setenv("VENTREL_CONVEX_URL", "https://127.0.0.1:9", 1);
    auto offline = a_.cycle();
    ASSERT_FALSE(offline.ok());
    EXPECT_EQ(offline.error().code, "offline");
    const SyncReport status = sync::sync_status(a_.db());
    EXPECT_EQ(status.pending, 1u);
    EXPECT_EQ(status.last_online_ms, online);
    // Compared as text, so the key names, their order and the absence of spaces are checked as
    // well.
    EXPECT_EQ(sync::sync_report_json(status).dump(),
              R"({"pushed":0,"pulled":0,"deletionsSent":0,"conflicts":0,"pending":1,"lastOnlineMs":)" +
                  std::to_string(online) + "}");
}

// Les deux commandes par le vrai répartiteur : le cycle, puis l'état sans réseau ; hors ligne, un
// AccountError « offline » et un état qui répond toujours.
TEST_F(SyncCycle, SyncNowAndSyncStatusThroughTheDispatcher) {
    // The application works on the same database and credentials as a_, so what the test writes
    // through a_.db() is what the command finds to push.
    app_context::AppHandle app{std::make_shared<ventrel_test::TestPlatform>(a_.store.dir.path())};
    app.state().manage(a_.store.db);
    app.state().manage(std::make_shared<account::RememberedCredentials>(a_.credentials));
    ASSERT_TRUE(persistence::put_navigation(a_.db(), navigation("nav-1", "Par la commande")).ok());

    const auto cycle = ventrel_test::dispatch_and_wait(app, "sync_now", json::object());
    ASSERT_TRUE(cycle.ok) << cycle.value.dump();
    EXPECT_EQ(cycle.value["pushed"], 1);
    EXPECT_EQ(cycle.value["pending"], 0);
    // Checked before the value is reused below as the expected one, since a null would otherwise
    // match a null.
    ASSERT_TRUE(cycle.value["lastOnlineMs"].is_number_integer());
    const auto status = ventrel_test::dispatch_and_wait(app, "sync_status", json::object());
    ASSERT_TRUE(status.ok);
    // pushed is 0 here although the cycle has just sent one document: the counters belong to one
    // cycle, while pending and lastOnlineMs come from the database.
    EXPECT_EQ(status.value, json({{"pushed", 0}, {"pulled", 0}, {"deletionsSent", 0}, {"conflicts", 0}, {"pending", 0},
                                  {"lastOnlineMs", cycle.value["lastOnlineMs"]}}));

    ASSERT_TRUE(persistence::put_navigation(a_.db(), navigation("nav-2", "Hors ligne")).ok());
    ::setenv("VENTREL_CONVEX_URL", "https://127.0.0.1:9", 1);
    const auto offline = ventrel_test::dispatch_and_wait(app, "sync_now", json::object());
    EXPECT_FALSE(offline.ok);
    EXPECT_EQ(offline.value["code"], "offline");
    const auto still = ventrel_test::dispatch_and_wait(app, "sync_status", json::object());
    ASSERT_TRUE(still.ok);
    EXPECT_EQ(still.value["pending"], 1);
    EXPECT_EQ(still.value["lastOnlineMs"], cycle.value["lastOnlineMs"]);
}

}  // namespace
