// Règles d'application des versions distantes, curseurs du tirage et conflits de la poussée, sur
// un magasin seul ; le serveur d'un conflit au gagnant plus ancien est un pair scripté.

#include <gtest/gtest.h>

#include "account/session.hpp"
#include "common/time_text.hpp"
#include "peers/upstream_peer.hpp"
#include "persistence/auth_state.hpp"
#include "persistence/navigation_store.hpp"
#include "persistence/settings_store.hpp"
#include "persistence/sync_state.hpp"
#include "sync/cycle.hpp"
#include "sync/pending_changes.hpp"
#include "sync/push.hpp"
#include "sync/remote_items.hpp"
#include "support/memory_credential_store.hpp"
#include "support/run_task.hpp"
#include "support/store_fixture.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using namespace ventrel_lib;
using nlohmann::json;

// Ligne « nav-1 » modifiée ici à l'heure donnée (ms), ou supprimée ici (pierre tombale) à cette heure.
void local_navigation(const ventrel_test::StoreFixture& store, std::int64_t updated_ms, bool dirty) {
    // The name is written both in its column and in data_json, and the time is turned into ISO
    // text as the table stores it.
    store.exec("INSERT INTO navigations (id, name, nav_date, sort_order, data_json, updated_at, dirty) VALUES "
               "('nav-1', 'locale', '', 0, '{\"name\":\"locale\"}', '" + *iso_from_ms(updated_ms) + "', " +
               (dirty ? "1" : "0") + ")");
}

// A pending local edit or deletion wins when it is strictly later than the remote version; at
// equal times the remote one passes. A clean local row has nothing to defend: at 5000 it still
// gives way to a remote version of 1000.
TEST(SyncApply, RemoteVersionsFollowTheLocalWinsRule) {
    struct Case {
        const char* label;
        std::optional<std::int64_t> local_ms;  // ligne locale modifiée ici
        bool dirty;
        std::optional<std::int64_t> tombstone_ms;  // suppression locale pas encore poussée
        json remote;
        bool applied;
        std::int64_t navigations_after;
    };
    const Case cases[] = {
        {"locale modifiée plus tard : elle reste", 2000, true, {}, {{"navId", "nav-1"}, {"name", "distante"}, {"updatedAt", 1000}}, false, 1},
        {"heures égales : la distante passe", 2000, true, {}, {{"navId", "nav-1"}, {"name", "distante"}, {"updatedAt", 2000}}, true, 1},
        {"locale propre : la distante passe", 5000, false, {}, {{"navId", "nav-1"}, {"name", "distante"}, {"updatedAt", 1000}}, true, 1},
        {"suppression distante plus récente", 1000, true, {}, {{"navId", "nav-1"}, {"deletedAt", 2000}}, true, 0},
        {"suppression distante plus ancienne", 3000, true, {}, {{"navId", "nav-1"}, {"deletedAt", 2000}}, false, 1},
        {"supprimée ici plus tard : pas de résurrection", {}, false, 2000, {{"navId", "nav-1"}, {"name", "distante"}, {"updatedAt", 1000}}, false, 0},
        {"supprimée ici plus tôt : la distante revient", {}, false, 1000, {{"navId", "nav-1"}, {"name", "distante"}, {"updatedAt", 2000}}, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new store for each case, so no row or tombstone carries over to the next one.
        ventrel_test::StoreFixture store;
        if (c.local_ms) local_navigation(store, *c.local_ms, c.dirty);
        if (c.tombstone_ms) store.exec("INSERT INTO sync_tombstones VALUES ('navigation', 'nav-1', " + std::to_string(*c.tombstone_ms) + ")");
        auto applied = sync::apply_remote_nav(*store.db, c.remote);
        ASSERT_TRUE(applied.ok()) << applied.error();
        EXPECT_EQ(*applied, c.applied);
        EXPECT_EQ(store.integer("SELECT COUNT(*) FROM navigations"), c.navigations_after);
        // The count stays at 1 even when a newer remote version brings the row back: applying it
        // does not clear the local tombstone.
        EXPECT_EQ(store.integer("SELECT COUNT(*) FROM sync_tombstones"), c.tombstone_ms ? 1 : 0)
            << "une suppression distante n'écrit pas de pierre tombale";
        // A row taken from the server must be clean, otherwise the next push would send it
        // straight back.
        if (c.applied && c.navigations_after == 1) {
            EXPECT_EQ(store.integer("SELECT dirty FROM navigations"), 0);
        }
    }
}

TEST(SyncApply, SettingsDeletionsAndOtherKeysAreIgnored) {
    ventrel_test::StoreFixture store;
    ASSERT_TRUE(persistence::put_setting(*store.db, "prefs", {{"language", "fr"}, {"uiScale", "large"}}).ok());
    // Clears the mark left by the local write, so the items below, stamped 5, meet a row with no
    // pending edit.
    store.exec("UPDATE settings SET dirty = 0");
    // The shared key is the right one here, but a deletion is ignored for settings. The next item
    // is refused for its key: the server's name is prefs.shared, while prefs is the local row.
    EXPECT_FALSE(*sync::apply_remote_setting(*store.db, {{"key", "prefs.shared"}, {"deletedAt", 5}, {"value", json::object()}}));
    EXPECT_FALSE(*sync::apply_remote_setting(*store.db, {{"key", "prefs"}, {"value", {{"language", "en"}}}, {"updatedAt", 5}}));
    EXPECT_TRUE(*sync::apply_remote_setting(
        *store.db, {{"key", "prefs.shared"}, {"value", {{"language", "en"}, {"uiScale", "small"}}}, {"updatedAt", 5}}));
    // The language comes from the server, while uiScale keeps the local "large" although the item
    // carried "small": the merge goes key by key and leaves device settings alone.
    EXPECT_EQ(persistence::get_settings(*store.db).value()["prefs"], json({{"language", "en"}, {"uiScale", "large"}}));
}

// Un document du mauvais genre est écarté avec sa ligne, sans faire échouer le cycle.
TEST(SyncApply, MalformedRecordsAreSkippedWithTheirLine) {
    ventrel_test::StoreFixture store;
    struct Case {
        json item;
        bool aircraft;
        const char* line;
    };
    const Case cases[] = {
        {{{"profileId", "a1"}, {"updatedAt", 5}}, true, ""},
        {{{"profileId", "a1"}, {"doc", "F-GABC"}, {"updatedAt", 5}}, true, "[sync] profil avion a1 illisible: document non objet"},
        {{{"trackId", "t1"}, {"updatedAt", 5}}, false, "[sync] vol enregistré t1 illisible: document non objet"},
        {{{"trackId", "t1"}, {"doc", json::array()}, {"updatedAt", 5}}, false, "[sync] vol enregistré t1 illisible: document non objet"},
    };
    for (const auto& c : cases) {
        // The capture restarts for each case, so a line found belongs to that item.
        testing::internal::CaptureStderr();
        auto applied = c.aircraft ? sync::apply_remote_aircraft(*store.db, c.item) : sync::apply_remote_track(*store.db, c.item);
        const std::string lines = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(applied.ok());
        // A bad document gives a successful result holding false, not an error, which lets the
        // caller go on with the next item.
        EXPECT_FALSE(*applied) << c.item.dump();
        EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
    }
    // Counts cannot be negative, so a sum of 0 proves both tables empty.
    EXPECT_EQ(store.integer("SELECT COUNT(*) FROM aircraft_profiles") + store.integer("SELECT COUNT(*) FROM flight_tracks"), 0);
}

// Curseurs : arrondis, avancés seulement par un nombre, après les éléments de leur page ; un
// magasin en échec arrête l'application de la page.
TEST(SyncPull, CursorsAreRoundedAndOnlyMoveWithANumber) {
    ventrel_test::StoreFixture store;
    // Starts the aircraft cursor at a value other than 0, so that both a reset and a wrong advance
    // would show.
    persistence::set_cursor(*store.db, persistence::CURSOR_AIRCRAFT_KEY, 7);
    sync::SyncReport report;
    // Each section tests one thing: a fractional cursor beside an item without an id, a cursor
    // sent as text, and a numeric cursor beside an unreadable track.
    const json answer = {
        {"navigations", {{"items", {{{"navId", "nav-1"}, {"name", "N"}, {"updatedAt", 10}}, {{"name", "sans id"}}}},
                         {"cursor", 1.6}, {"hasMore", false}}},
        {"aircraft", {{"items", json::array()}, {"cursor", "12"}, {"hasMore", false}}},
        {"tracks", {{"items", {{{"trackId", "trk-1"}, {"doc", "texte"}}}}, {"cursor", 3}, {"hasMore", true}}},
    };
    testing::internal::CaptureStderr();
    auto more = sync::apply_pull_answer(*store.db, answer, report);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[sync] vol enregistré trk-1 illisible: document non objet"),
              std::string::npos);
    ASSERT_TRUE(more.ok());
    // One section with hasMore is enough to ask for another page: here the tracks, while the two
    // others are finished.
    EXPECT_TRUE(*more);
    // Just nav-1 counts as pulled; the item without an id and the unreadable track are left out.
    EXPECT_EQ(report.pulled, 1u);
    // 1.6 is rounded to 2. The text "12" does not move the aircraft cursor from 7, and the tracks
    // reach 3 although their item was skipped, so a bad record is not fetched again forever.
    EXPECT_EQ(persistence::read_cursor(*store.db, persistence::CURSOR_NAVIGATIONS_KEY), 2);
    EXPECT_EQ(persistence::read_cursor(*store.db, persistence::CURSOR_AIRCRAFT_KEY), 7);
    EXPECT_EQ(persistence::read_cursor(*store.db, persistence::CURSOR_TRACKS_KEY), 3);
    const json args = sync::pull_arguments(*store.db);
    // Waypoints and settings were absent from the answer and have no stored cursor, so they are
    // asked for from 0.
    EXPECT_EQ(args["cursors"], json({{"navigations", 2}, {"aircraft", 7}, {"waypoints", 0}, {"settings", 0}, {"tracks", 3}}));
    EXPECT_EQ(args["limit"], 200);
    // Tracks have their own limit of 5 per page, well below the general 200.
    EXPECT_EQ(args["limits"]["tracks"], 5);

    // A stored value that is not a number reads back as no time at all rather than as 0 or an
    // error.
    ASSERT_TRUE(persistence::write_sync_value(*store.db, persistence::LAST_ONLINE_MS_KEY, "abc").ok());
    EXPECT_EQ(sync::sync_status(*store.db).last_online_ms, std::nullopt);
}

// Un serveur qui tranche pour une version plus ancienne que la ligne envoyée : le gagnant est
// appliqué, sinon la ligne locale resterait propre et différente de celle du serveur, pour toujours.
TEST(SyncPush, AnOlderConflictWinnerReplacesTheVersionSent) {
    ventrel_test::StoreFixture store;
    auto credentials = std::make_shared<ventrel_test::MemoryCredentialStore>();
    // The row is dirty at 5000 and the winner is dated 1000: under the rule for pulled versions
    // the local row would stay, so the push has to settle this conflict differently.
    local_navigation(store, 5000, true);
    // A second row without a conflict, to check that it is sent and settled alongside the first.
    store.exec("INSERT INTO navigations (id, name, nav_date, sort_order, data_json, updated_at) VALUES "
               "('nav-2', 'autre', '', 1, '{}', '" + *iso_from_ms(6000) + "')");
    // The peer gives this same answer to every request. Its second conflict names an entity the
    // client does not know, which must neither fail the push nor be counted.
    ventrel_test::UpstreamPeer peer(ventrel_test::always(ventrel_test::PeerReply(
        200, json({{"status", "success"},
                   {"value", {{"conflicts", {{{"entity", "navigation"},
                                              {"winner", {{"navId", "nav-1"}, {"name", "serveur"}, {"doc", {{"name", "serveur"}}},
                                                          {"updatedAt", 1000}}}},
                                             {{"entity", "note"}, {"winner", {{"id", "x"}}}}}}}}})
                 .dump(),
        {{"Content-Type", "application/json"}})));
    ::setenv("VENTREL_CONVEX_URL", peer.base_url().c_str(), 1);
    // Rows are waiting, so the push needs a signed-in account: the session is written to the store
    // and the credentials before the call.
    persistence::AuthState row;
    row.user_id = "u|s";
    row.access_token = "a";
    row.refresh_token = "r";
    ASSERT_TRUE(persistence::write_auth_state(*store.db, *credentials, row).ok());
    sync::SyncReport report;
    // The push fills report through the reference while run_task waits, so the counts are read
    // after it returns. The server address is a process-wide variable, set just for this call so
    // that other tests do not reach this peer.
    auto pushed = ventrel_test::run_task<account::AccountResult<bool>>(
        [&] { return sync::push(account::AccountStore{store.db, credentials}, report); });
    ::unsetenv("VENTREL_CONVEX_URL");
    ASSERT_TRUE(pushed.ok()) << pushed.error().message;
    // Both rows count as pushed, including the one the server decided against; the conflict is
    // counted separately.
    EXPECT_EQ(report.pushed, 2u);
    EXPECT_EQ(report.conflicts, 1u);
    EXPECT_EQ(store.text("SELECT name FROM navigations WHERE id = 'nav-1'"), "serveur");
    // Nothing is left to send: the winner was written as a clean row and nav-2 was marked as sent.
    EXPECT_EQ(sync::pending_count(*store.db), 0u);
    // Both navigations travel in the body of one request; at(0) throws if the peer received none.
    const auto sent = json::parse(peer.requests().at(0).body);
    EXPECT_EQ(sent["path"], "sync:push");
    EXPECT_EQ(sent["args"]["navigations"].size(), 2u);
}

// Rien à pousser : aucun appel, même sans session.
TEST(SyncPush, NothingToSendNeedsNoSession) {
    ventrel_test::StoreFixture store;
    // Neither a session row nor a stored credential exists, so a push that looked for a token
    // first would fail. Success holding false means that nothing was sent.
    sync::SyncReport report;
    auto pushed = ventrel_test::run_task<account::AccountResult<bool>>([&] {
        return sync::push(account::AccountStore{store.db, std::make_shared<ventrel_test::MemoryCredentialStore>()}, report);
    });
    ASSERT_TRUE(pushed.ok());
    EXPECT_FALSE(*pushed);
}

}  // namespace
