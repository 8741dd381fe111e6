/*
 * Sends the document commands through the dispatcher and compares their replies with what the
 * SQLite file then holds. A document is kept as JSON while some of its fields are projected into
 * columns used for sorting, dates and synchronisation. Two marks drive that synchronisation: a
 * dirty flag on changed rows and a tombstone for each deletion to pass on. Many tests therefore
 * check, besides the reply, which marks a command left or spared. The helpers for pushed rows and
 * tombstones are called directly on the same store.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dispatch.hpp"
#include "persistence/tombstones.hpp"
#include "support/store_fixture.hpp"
#include "support/test_platform.hpp"

namespace {

using namespace ventrel_lib;
using namespace ventrel_lib::persistence;
using nlohmann::json;

// Les commandes des documents, par le vrai répartiteur, sur un vrai fichier.
class DocumentsTest : public ::testing::Test {
protected:
    // The commands look the store up in the application state, so it has to be registered before
    // the first call.
    DocumentsTest() { app_.state().manage(store_.db); }

    commands::CommandReply call(const std::string& name, json args = json::object()) {
        return ventrel_test::dispatch_and_wait(app_, name, std::move(args));
    }
    // For calls expected to succeed. A refusal marks the test as failed with the reply's text, and
    // the value is returned all the same.
    json ok(const std::string& name, json args = json::object()) {
        auto reply = call(name, std::move(args));
        EXPECT_TRUE(reply.ok) << name << ": " << reply.value.dump();
        return reply.value;
    }
    std::int64_t tombstones(const std::string& entity) {
        return store_.integer("SELECT COUNT(*) FROM sync_tombstones WHERE entity = '" + entity + "'");
    }

    // Must stay declared before app_, whose platform is built from this fixture's directory.
    ventrel_test::StoreFixture store_;
    app_context::AppHandle app_{std::make_shared<ventrel_test::TestPlatform>(store_.dir.path())};
};

TEST_F(DocumentsTest, NavigationsProjectTheirColumnsAndComeBackInSortOrder) {
    EXPECT_EQ(call("db_put_navigation", {{"nav", {{"id", ""}}}}).value, "navigation sans id");
    // Only an integer that fits in 64 signed bits becomes the order. Anything else gives 0 rather
    // than a rounded or clamped value: 2.5, the text "4", and 2^63, one above the accepted
    // maximum.
    for (const auto& [nav, expected_order] : std::vector<std::pair<json, std::int64_t>>{
             {{{"id", "nav-a"}}, 0},
             {{{"id", "nav-b"}, {"name", "Tour"}, {"date", "2026-12-15"}, {"sortOrder", -3}}, -3},
             {{{"id", "nav-c"}, {"sortOrder", 2.5}}, 0},
             {{{"id", "nav-d"}, {"sortOrder", "4"}}, 0},
             // Tels que les lit le texte JSON de la page : au-delà de 2^63 - 1, non signé ou décimal.
             {json::parse(R"({"id":"nav-e","sortOrder":9223372036854775807})"), INT64_MAX},
             {json::parse(R"({"id":"nav-f","sortOrder":9223372036854775808})"), 0},
             {json::parse(R"({"id":"nav-g","sortOrder":18446744073709551615})"), 0},
             {json::parse(R"({"id":"nav-h","sortOrder":1e19})"), 0},
             {json::parse(R"({"id":"nav-i","sortOrder":-1e19})"), 0},
         }) {
        ok("db_put_navigation", {{"nav", nav}});
        EXPECT_EQ(store_.integer("SELECT sort_order FROM navigations WHERE id = '" + nav["id"].get<std::string>() + "'"),
                  expected_order);
    }
    EXPECT_EQ(store_.text("SELECT name || '|' || nav_date || '|' || dirty FROM navigations WHERE id = 'nav-b'"),
              "Tour|2026-12-15|1");
    const json list = ok("db_get_navigations");
    // Nine documents were accepted; the one with an empty id left no row.
    ASSERT_EQ(list.size(), 9u);
    // Only the two ends are checked: -3 comes first and the largest integer last, while the seven
    // others share the order 0.
    EXPECT_EQ(list[0]["id"], "nav-b");
    EXPECT_EQ(list[8]["id"], "nav-e");
}

TEST_F(DocumentsTest, ReplacingAllNavigationsIsOneTransactionWithTombstonesForVanishedIds) {
    ok("db_put_navigation", {{"nav", {{"id", "old-1"}}}});
    ok("db_put_navigation", {{"nav", {{"id", "x"}}}});
    // The position in the list replaces the document's own order: x asks for -7 but is second, so
    // it is stored with 1. The entry without an id is first and receives a generated one starting
    // with nav-.
    ok("db_put_navigations", {{"navs", json::array({{{"name", "Sans id"}}, {{"id", "x"}, {"sortOrder", -7}}})}});
    EXPECT_EQ(store_.integer("SELECT sort_order FROM navigations WHERE id = 'x'"), 1);
    EXPECT_TRUE(store_.text("SELECT id FROM navigations WHERE sort_order = 0").starts_with("nav-"));
    // x is in both the old and the new list, so only old-1 counts as deleted.
    EXPECT_EQ(store_.text("SELECT group_concat(entity_id) FROM sync_tombstones"), "old-1");

    // Un id en double fait tout échouer et ne change rien.
    const std::string before = store_.text("SELECT group_concat(id) FROM (SELECT id FROM navigations ORDER BY id)");
    // The second « d » fails once the replacement is under way, so the previous rows have to come
    // back.
    EXPECT_FALSE(call("db_put_navigations", {{"navs", json::array({{{"id", "d"}}, {{"id", "d"}}})}}).ok);
    EXPECT_EQ(store_.text("SELECT group_concat(id) FROM (SELECT id FROM navigations ORDER BY id)"), before);
    // Still only old-1: tombstones prepared for the rows being replaced must be undone along with
    // the rest.
    EXPECT_EQ(tombstones("navigation"), 1);
}

// Les quatre documents qui laissent une pierre tombale à leur suppression.
struct DeletableKind {
    const char* put;
    json args;
    const char* remove;
    // The name written in the tombstone's entity column; it differs from the table name, as with
    // aircraft and aircraft_profiles.
    const char* entity;
    const char* table;
};

// The kinds share the id d1, so one loop can create, delete and recreate each of them. The
// waypoint carries more fields because its command refuses a record lacking them.
const std::vector<DeletableKind>& deletable_kinds() {
    static const std::vector<DeletableKind> kinds = {
        {"db_put_navigation", {{"nav", {{"id", "d1"}}}}, "db_delete_navigation", "navigation", "navigations"},
        {"db_put_aircraft_profile", {{"profile", {{"id", "d1"}}}}, "db_delete_aircraft_profile", "aircraft",
         "aircraft_profiles"},
        {"db_put_flight_track", {{"track", {{"id", "d1"}}}}, "db_delete_flight_track", "track", "flight_tracks"},
        {"db_put_user_waypoint",
         {{"waypoint", {{"id", "d1"}, {"name", "Château"}, {"lat", 48.5}, {"lng", 2.1}, {"createdAt", ""}, {"updatedAt", ""}}}},
         "db_delete_user_waypoint", "waypoint", "user_waypoints"},
    };
    return kinds;
}

TEST_F(DocumentsTest, DeletionsLeaveOneTombstoneAndARecreatedDocumentForgetsIt) {
    for (const auto& kind : deletable_kinds()) {
        ok(kind.put, kind.args);
        ok(kind.remove, {{"id", "d1"}});
        // Deleting d1 again must not add a second tombstone.
        ok(kind.remove, {{"id", "d1"}});
        ok(kind.remove, {{"id", "jamais-vu"}});
        // One for d1 and one for « jamais-vu »: deleting an id that has no row here still records
        // the deletion.
        EXPECT_EQ(tombstones(kind.entity), 2) << kind.entity;
        // Recreating d1 must drop its tombstone, or the deletion would still be passed on for a
        // document that exists again.
        ok(kind.put, kind.args);
        EXPECT_EQ(tombstones(kind.entity), 1) << kind.entity << " : l'ancienne pierre tombale de d1 doit partir";
    }
}

// La suppression et sa pierre tombale vont ensemble : une pierre tombale refusée (un déclencheur
// fait échouer son écriture) laisse le document en place, sinon sa suppression ne serait jamais
// transmise et il reviendrait de l'autre appareil.
TEST_F(DocumentsTest, ADeletionWhoseTombstoneCannotBeWrittenLeavesTheDocument) {
    for (const auto& kind : deletable_kinds()) ok(kind.put, kind.args);
    // RAISE(ABORT) undoes only the statement that failed. The removal of the document is a
    // separate statement, so it comes back only if both share a transaction that is rolled back.
    store_.exec("CREATE TRIGGER refuse_tombstone BEFORE INSERT ON sync_tombstones "
                "BEGIN SELECT RAISE(ABORT, 'pierre tombale refusée'); END;");
    for (const auto& kind : deletable_kinds()) {
        const auto reply = call(kind.remove, {{"id", "d1"}});
        EXPECT_FALSE(reply.ok) << kind.entity;
        // The trigger's text reaches the caller unchanged, which shows that the tombstone, and not
        // some other step, caused the refusal.
        EXPECT_EQ(reply.value, "pierre tombale refusée") << kind.entity;
        EXPECT_EQ(store_.integer("SELECT COUNT(*) FROM " + std::string(kind.table) + " WHERE id = 'd1'"), 1)
            << kind.entity;
    }
    EXPECT_EQ(store_.integer("SELECT COUNT(*) FROM sync_tombstones"), 0);
}

// L'éviction du quota de la page ne se propage pas : aucune pierre tombale, et un vol recréé
// ensuite (tiré d'une autre installation) revient sans obstacle.
TEST_F(DocumentsTest, AFlightTrackEvictedLocallyLeavesNoTombstone) {
    ok("db_put_flight_track", {{"track", {{"id", "t-old"}, {"startedAt", 1000}}}});
    ok("db_put_flight_track", {{"track", {{"id", "t-new"}, {"startedAt", 9000}}}});
    // The local flag marks a removal meant for this device only.
    ok("db_delete_flight_track", {{"id", "t-old"}, {"local", true}});
    EXPECT_EQ(store_.integer("SELECT COUNT(*) FROM flight_tracks WHERE id = 't-old'"), 0);
    EXPECT_EQ(tombstones("track"), 0);
    // An explicit false behaves like an ordinary deletion.
    ok("db_delete_flight_track", {{"id", "t-new"}, {"local", false}});
    EXPECT_EQ(tombstones("track"), 1);
}

TEST_F(DocumentsTest, AircraftProfilesProjectWithDefaultsAndRespectTheLocalRewrite) {
    // Blancs Unicode compris : une espace insécable ou cadratin n'est pas un identifiant.
    for (const char* blank : {"  ", "\u00A0", "\t\u2003\n"}) {
        EXPECT_EQ(call("db_put_aircraft_profile", {{"profile", {{"id", blank}}}}).value, "profil avion sans identifiant")
            << blank;
    }
    EXPECT_EQ(store_.integer("SELECT COUNT(*) FROM aircraft_profiles"), 0);
    ok("db_put_aircraft_profile", {{"profile", {{"id", "a1"}, {"groundSpeedKt", "95"}, {"tickIntervalMin", 2.5}}}});
    // The speed given as the text "95" is not converted: the column takes its default of 120. The
    // interval 2.5 is rounded to 3, and the missing climb rate becomes 500.
    EXPECT_EQ(store_.text("SELECT ground_speed_kt || '/' || climb_rate_fpm || '/' || tick_interval_min || '/' || dirty "
                          "FROM aircraft_profiles"),
              "120.0/500.0/3/1");
    ok("db_put_aircraft_profile", {{"profile", {{"id", "neuf"}, {"name", "b"}}}, {"markDirty", false}});
    // A new row written with markDirty false has nothing to send.
    EXPECT_EQ(store_.integer("SELECT dirty FROM aircraft_profiles WHERE id = 'neuf'"), 0);
    ok("db_put_aircraft_profile", {{"profile", {{"id", "a1"}, {"name", "A"}}}, {"markDirty", false}});
    // a1 was already waiting to be sent. Rewriting it with markDirty false must not clear the
    // flag, or that earlier change would never be pushed.
    EXPECT_EQ(store_.integer("SELECT dirty FROM aircraft_profiles WHERE id = 'a1'"), 1);

    // Une ligne d'avant les documents se relit comme l'objet plat de ses colonnes.
    store_.exec("INSERT INTO aircraft_profiles (id, name, ground_speed_kt, climb_rate_fpm, descent_rate_fpm, "
                "created_at, updated_at, data_json) VALUES ('ancien', 'c', 105, 650, 550, 'x', 'y', '')");
    const json list = ok("db_get_aircraft_profiles");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["name"], "A");
    EXPECT_EQ(list[1]["name"], "b");
    // With an empty data_json the object is rebuilt from the columns; the fuel and interval values
    // are the column defaults, as the insertion did not give them.
    EXPECT_EQ(list[2], json::parse(R"({"id":"ancien","name":"c","groundSpeedKt":105.0,"climbRateFpm":650.0,
        "descentRateFpm":550.0,"fuelBurnLph":0.0,"fuelCapacityL":0.0,"tickIntervalMin":1,"createdAt":"x","updatedAt":"y"})"));
}

TEST_F(DocumentsTest, UserWaypointsAreReadAsRecords) {
    // Mixes the tolerated cases: an integer latitude, no note, a blank updatedAt and an unknown
    // field.
    const json waypoint = {{"id", "wpt-1"}, {"name", "b"}, {"lat", 45}, {"lng", 6.5},
                           {"createdAt", "2026-01-01T00:00:00+00:00"}, {"updatedAt", "  "}, {"color", "rouge"}};
    ok("db_put_user_waypoint", {{"waypoint", waypoint}});
    EXPECT_EQ(store_.text("SELECT created_at FROM user_waypoints"), "2026-01-01T00:00:00+00:00");
    // A blank date is replaced on writing, while the createdAt that was supplied is kept as it is.
    EXPECT_NE(store_.text("SELECT updated_at FROM user_waypoints"), "  ");
    // A waypoint may also come as an array, read by position: id, name, lat, lng, note, createdAt,
    // updatedAt.
    ok("db_put_user_waypoint", {{"waypoint", json::array({"wpt-2", "A", 1, 2, "note", "", ""})}});
    const json list = ok("db_get_user_waypoints");
    ASSERT_EQ(list.size(), 2u);
    // The list is sorted by name, so the waypoint written second comes first.
    EXPECT_EQ(list[0]["name"], "A");
    EXPECT_EQ(list[1]["note"], "");
    // Only the record's own fields are stored; unlike the other documents, the JSON received is
    // not kept whole.
    EXPECT_FALSE(list[1].contains("color"));

    // An absent note is accepted and read back as empty text, yet an explicit null is refused.
    // Numbers given as text are refused too, where an aircraft profile would fall back on its
    // default.
    const struct {
        json value;
        const char* error;
    } refused[] = {
        {{{"id", "w"}, {"name", "n"}, {"lng", 1}, {"createdAt", ""}, {"updatedAt", ""}}, "missing field `lat`"},
        {{{"id", "w"}, {"name", "n"}, {"lat", "45.1"}, {"lng", 1}, {"createdAt", ""}, {"updatedAt", ""}},
         "invalid type: string \"45.1\", expected f64"},
        {{{"id", "w"}, {"name", "n"}, {"lat", 1}, {"lng", 1}, {"note", nullptr}, {"createdAt", ""}, {"updatedAt", ""}},
         "invalid type: null, expected a string"},
        {json::array({"w", "n", 1, 2}), "invalid length 4, expected struct UserWaypoint with 7 elements"},
        {"w", "invalid type: string \"w\", expected struct UserWaypoint"},
    };
    for (const auto& c : refused) {
        // The common prefix names the argument and the command; only the end depends on the faulty
        // value.
        EXPECT_EQ(call("db_put_user_waypoint", {{"waypoint", c.value}}).value,
                  "invalid args `waypoint` for command `db_put_user_waypoint`: " + std::string(c.error));
    }
    // The two waypoints accepted earlier, with nothing added by the refused ones.
    EXPECT_EQ(store_.integer("SELECT COUNT(*) FROM user_waypoints"), 2);
}

TEST_F(DocumentsTest, FlightTracksKeepTheirPointsOutOfTheSummary) {
    EXPECT_EQ(call("db_put_flight_track", {{"track", {{"name", "sans id"}}}}).value, "trace sans identifiant");
    ok("db_put_flight_track", {{"track", {{"id", "t1"}, {"name", "Vol 1"}, {"startedAt", 1000.5}, {"points", {1, 2}}}}});
    ok("db_put_flight_track", {{"track", {{"id", "t2"}, {"startedAt", 5000}, {"points", json::array()}}}});
    const json list = ok("db_get_flight_tracks");
    ASSERT_EQ(list.size(), 2u);
    // Most recent start first: 5000 comes before 1000.5.
    EXPECT_EQ(list[0]["id"], "t2");
    EXPECT_FALSE(list[0].contains("points"));
    // The column holds whole milliseconds, so 1000.5 is rounded to 1001.
    EXPECT_EQ(store_.integer("SELECT started_at_ms FROM flight_tracks WHERE id = 't1'"), 1001);
    const json whole = ok("db_get_flight_track", {{"id", "t1"}});
    EXPECT_EQ(whole["points"], json({1, 2}));
    EXPECT_TRUE(whole.contains("updatedAt"));
    // An unknown id is answered with null and not with an error.
    EXPECT_TRUE(ok("db_get_flight_track", {{"id", "absent"}}).is_null());
}

TEST_F(DocumentsTest, SettingsAreWholeValuesReadBackByName) {
    EXPECT_EQ(ok("db_get_settings"), json::object());
    ok("db_put_setting", {{"key", "prefs"}, {"value", {{"language", "fr"}, {"uiScale", "standard"}}}});
    ok("db_put_setting", {{"key", "prefs"}, {"value", {{"language", "en"}}}});
    ok("db_put_setting", {{"key", "ecmwfWeatherSettings"}, {"value", {{"opacity", 0.8}}}});
    const json settings = ok("db_get_settings");
    // The second write replaces the value as a whole: uiScale is gone, not merged in.
    EXPECT_EQ(settings["prefs"], json({{"language", "en"}}));
    EXPECT_EQ(settings.begin().key(), "ecmwfWeatherSettings");
    EXPECT_EQ(store_.integer("SELECT dirty FROM settings WHERE key = 'prefs'"), 1);
}

TEST_F(DocumentsTest, ClearingDirtyFlagsSparesAChangeMadeDuringThePush) {
    ok("db_put_navigation", {{"nav", {{"id", "n1"}, {"name", "avant"}}}});
    ok("db_put_navigation", {{"nav", {{"id", "n2"}}}});
    // A pushed row is identified by its id together with the updated_at it had when it was sent.
    const PushedRow pushed_n1{"n1", store_.text("SELECT updated_at FROM navigations WHERE id = 'n1'")};
    const PushedRow pushed_n2{"n2", store_.text("SELECT updated_at FROM navigations WHERE id = 'n2'")};
    // Pendant la poussée, le pilote modifie n1.
    ok("db_put_navigation", {{"nav", {{"id", "n1"}, {"name", "pendant"}}}});
    // The flag is cleared only where updated_at is still the one that was sent. n1 has been
    // rewritten since, so it stays dirty for the next push; n2 matches and is cleared; the unknown
    // id is ignored without an error.
    ASSERT_TRUE(clear_dirty(*store_.db, SyncedTable::Navigations, {pushed_n1, pushed_n2, {"inconnu", "x"}}).ok());
    EXPECT_EQ(store_.integer("SELECT dirty FROM navigations WHERE id = 'n1'"), 1);
    EXPECT_EQ(store_.integer("SELECT dirty FROM navigations WHERE id = 'n2'"), 0);
    EXPECT_EQ(*count_dirty(*store_.db, SyncedTable::Navigations), 1u);

    ok("db_put_setting", {{"key", "prefs"}, {"value", json::object()}});
    // The settings table has no id column: the first part of the pair is matched against key.
    ASSERT_TRUE(clear_dirty(*store_.db, SyncedTable::Settings,
                            {{"prefs", store_.text("SELECT updated_at FROM settings WHERE key = 'prefs'")}})
                    .ok());
    EXPECT_EQ(*count_dirty(*store_.db, SyncedTable::Settings), 0u);
}

TEST_F(DocumentsTest, TombstonesAreReadOldestFirstAndDeletedByKey) {
    // The values are the entity, its id and the deletion time; the times are out of order so that
    // the sort is really tested.
    store_.exec("INSERT INTO sync_tombstones VALUES ('navigation', 'a', 30), ('track', 'b', 10), ('waypoint', 'c', 20)");
    // The limit applies after sorting by time: 10 and 20 are taken, and « a », at 30, is left for
    // a later call.
    auto oldest = read_tombstones(*store_.db, 2);
    ASSERT_TRUE(oldest.ok());
    ASSERT_EQ(oldest->size(), 2u);
    EXPECT_EQ((*oldest)[0].entity_id, "b");
    EXPECT_EQ((*oldest)[1].entity_id, "c");
    // L'heure n'est pas comparée : une suppression plus récente du même document part aussi.
    store_.exec("UPDATE sync_tombstones SET deleted_at_ms = 99 WHERE entity_id = 'b'");
    ASSERT_TRUE(delete_tombstones(*store_.db, *oldest).ok());
    // An empty list is a success that deletes nothing.
    ASSERT_TRUE(delete_tombstones(*store_.db, {}).ok());
    EXPECT_EQ(store_.text("SELECT group_concat(entity_id) FROM sync_tombstones"), "a");
}

// Chaque commande des documents refuse une entrée fautive par un message clair, sans rien écrire.
TEST_F(DocumentsTest, BadInputOfEveryDocumentCommandChangesNothing) {
    const struct {
        const char* command;
        json args;
        // Null means that only the refusal is checked, not its wording; this serves the value that
        // is not valid UTF-8.
        const char* error;
    } cases[] = {
        {"db_put_navigation", json::object(),
         "invalid args `nav` for command `db_put_navigation`: command db_put_navigation missing required key nav"},
        {"db_put_navigation", {{"nav", json::array({1})}}, "navigation sans id"},
        {"db_put_navigations", {{"navs", "x"}},
         "invalid args `navs` for command `db_put_navigations`: invalid type: string \"x\", expected a sequence"},
        {"db_delete_navigation", {{"id", 1}},
         "invalid args `id` for command `db_delete_navigation`: invalid type: integer `1`, expected a string"},
        {"db_put_aircraft_profile", {{"profile", {{"id", "a"}}}, {"markDirty", "non"}},
         "invalid args `markDirty` for command `db_put_aircraft_profile`: invalid type: string \"non\", expected a boolean"},
        {"db_put_aircraft_profile", {{"profile", 7}}, "profil avion sans identifiant"},
        {"db_get_flight_track", {{"id", nullptr}},
         "invalid args `id` for command `db_get_flight_track`: invalid type: null, expected a string"},
        {"db_put_flight_track", {{"track", json::array()}}, "trace sans identifiant"},
        {"db_put_setting", {{"key", 5}, {"value", 1}},
         "invalid args `key` for command `db_put_setting`: invalid type: integer `5`, expected a string"},
        {"db_put_setting", {{"key", "k"}, {"value", std::string("\xff")}}, nullptr},
        {"db_delete_user_waypoint", json::object(),
         "invalid args `id` for command `db_delete_user_waypoint`: command db_delete_user_waypoint missing required key id"},
    };
    // Two kinds of refusal meet here. A missing or wrongly typed argument is stopped with an
    // "invalid args" message, while a nav, profile or track that is not an object gets the same
    // answer as one without an id.
    for (const auto& c : cases) {
        const auto reply = call(c.command, c.args);
        EXPECT_FALSE(reply.ok) << c.command;
        if (c.error != nullptr) {
            EXPECT_EQ(reply.value, c.error) << c.command;
        }
    }
    // Counts cannot be negative, so a sum of 0 means that each table is empty. Tombstones are
    // included because a refused deletion must not record one either.
    EXPECT_EQ(store_.integer("SELECT (SELECT COUNT(*) FROM navigations) + (SELECT COUNT(*) FROM aircraft_profiles) + "
                             "(SELECT COUNT(*) FROM flight_tracks) + (SELECT COUNT(*) FROM settings) + "
                             "(SELECT COUNT(*) FROM sync_tombstones)"),
              0);
}

}  // namespace
