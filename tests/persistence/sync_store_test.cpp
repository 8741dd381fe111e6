/*
 * Covers both directions of synchronisation at the level of the store. Remote records are applied
 * over local rows, where the dirty flag and updated_at decide which side is kept, and an applied
 * record leaves the row clean. In the other direction, the dirty rows are read back for pushing,
 * with a limit and with unreadable documents set aside. Local rows are planted with plain SQL so
 * that a test can choose flags and dates directly.
 */
#include <gtest/gtest.h>

#include "persistence/navigation_store.hpp"
#include "persistence/remote_apply.hpp"
#include "persistence/sync_reads.hpp"
#include "support/store_fixture.hpp"

namespace {

using namespace ventrel_lib;
using namespace ventrel_lib::persistence;
using nlohmann::json;

// The half second makes the fraction visible in stored dates, so a conversion that dropped
// milliseconds would fail.
constexpr std::int64_t HALF_PAST_TEN_MS = 1'740'823'200'500;  // 2025-03-01T10:00:00.500+00:00

class SyncStoreTest : public ::testing::Test {
protected:
    // The local name is locale and the remote one is distante, so a look at the name tells which
    // version a row holds. The arguments are pasted into the SQL and must not contain an
    // apostrophe.
    void navigation_row(const std::string& id, const std::string& updated_at, int dirty) {
        store_.exec("INSERT INTO navigations (id, name, nav_date, sort_order, data_json, updated_at, dirty) VALUES ('" +
                    id + "', 'locale', '', 0, '{\"v\":\"locale\"}', '" + updated_at + "', " + std::to_string(dirty) + ")");
    }
    Result<bool> remote_navigation(const std::string& id, std::int64_t at) {
        return store_remote_navigation(*store_.db, {id, "distante", "", 4, json{{"v", "distante"}}, at});
    }
    // Joins name and flag into one text: distante/0 means the remote version was applied, locale/1
    // that the modified local row was kept.
    std::string stored(const std::string& id) {
        return store_.text("SELECT name || '/' || dirty FROM navigations WHERE id = '" + id + "'");
    }
    ventrel_test::StoreFixture store_;
};

// A tie goes to the remote side, while a remote date 1 ms earlier loses to a dirty row. Dates are
// compared as instants: 11:00:00.500+01:00 equals 10:00:00.500+00:00, although its text sorts
// later. A clean row gives way even when dated 2030, and a dirty row with an unreadable date is
// kept.
TEST_F(SyncStoreTest, TheLocalRowWinsOnlyWhenDirtyAndStrictlyLater) {
    const struct {
        const char* label;
        const char* updated_at;
        int dirty;
        std::int64_t remote_ms;
        bool applied;
    } cases[] = {
        {"même instant", "2025-03-01T10:00:00.500+00:00", 1, HALF_PAST_TEN_MS, true},
        {"distante 1 ms plus tôt", "2025-03-01T10:00:00.500+00:00", 1, HALF_PAST_TEN_MS - 1, false},
        {"autre décalage, même instant", "2025-03-01T11:00:00.500+01:00", 1, HALF_PAST_TEN_MS, true},
        {"ligne propre plus récente", "2030-01-01T00:00:00+00:00", 0, HALF_PAST_TEN_MS, true},
        {"date locale illisible", "hier", 1, HALF_PAST_TEN_MS, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "n" + std::to_string(n++);
        navigation_row(id, c.updated_at, c.dirty);
        testing::internal::CaptureStderr();
        auto applied = remote_navigation(id, c.remote_ms);
        const std::string logged = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(applied.ok()) << c.label;
        EXPECT_EQ(*applied, c.applied) << c.label;
        // A local row that is kept must also keep its dirty flag, otherwise the change would no
        // longer be seen as waiting to be pushed.
        EXPECT_EQ(stored(id), c.applied ? "distante/0" : "locale/" + std::to_string(c.dirty)) << c.label;
        if (std::string(c.updated_at) == "hier") {
            EXPECT_EQ(logged, "[sync] date illisible « hier », version locale privilégiée\n");
        }
    }
    auto fresh = remote_navigation("nouvelle", HALF_PAST_TEN_MS);
    ASSERT_TRUE(fresh.ok() && *fresh);
    EXPECT_EQ(stored("nouvelle"), "distante/0");
    // With no local row there is nothing to compare, so the record is inserted, and its
    // milliseconds are written as a UTC date with the fraction kept.
    EXPECT_EQ(store_.text("SELECT updated_at FROM navigations WHERE id = 'nouvelle'"), "2025-03-01T10:00:00.500+00:00");
}

TEST_F(SyncStoreTest, RemoteDeletionsWriteNoTombstone) {
    navigation_row("propre", "2025-01-01T00:00:00+00:00", 0);
    // The result tells whether a row was removed: true for the clean row, false for an absent id,
    // for the kind setting, and for a dirty row later than the deletion.
    EXPECT_TRUE(*apply_remote_delete(*store_.db, "navigation", "propre", HALF_PAST_TEN_MS));
    EXPECT_FALSE(*apply_remote_delete(*store_.db, "navigation", "absente", HALF_PAST_TEN_MS));
    EXPECT_FALSE(*apply_remote_delete(*store_.db, "setting", "prefs", HALF_PAST_TEN_MS));
    navigation_row("modifiee", "2030-01-01T00:00:00+00:00", 1);
    EXPECT_FALSE(*apply_remote_delete(*store_.db, "navigation", "modifiee", HALF_PAST_TEN_MS));
    EXPECT_EQ(store_.integer("SELECT COUNT(*) FROM sync_tombstones"), 0);
    // The row left is modifiee, which shows that the refused deletion really left it in place.
    EXPECT_EQ(store_.integer("SELECT COUNT(*) FROM navigations"), 1);
}

TEST_F(SyncStoreTest, RemoteAircraftWaypointsAndTracksAreStoredClean) {
    // The document carries no dates, so a new profile takes both created_at and updated_at from
    // the remote time.
    ASSERT_TRUE(*store_remote_aircraft(*store_.db, "a1", json{{"name", "F-GXYZ"}, {"groundSpeedKt", 105}}, HALF_PAST_TEN_MS));
    EXPECT_EQ(store_.text("SELECT created_at || '|' || updated_at || '|' || dirty FROM aircraft_profiles"),
              "2025-03-01T10:00:00.500+00:00|2025-03-01T10:00:00.500+00:00|0");
    ASSERT_TRUE(*store_remote_aircraft(*store_.db, "a1", json{{"name", "F-GXYZ"}, {"updatedAt", "2025-04-01T00:00:00+00:00"}},
                                       HALF_PAST_TEN_MS + 1));
    // A second version, 1 ms later, updates the profile without moving its creation date.
    EXPECT_EQ(store_.text("SELECT created_at FROM aircraft_profiles"), "2025-03-01T10:00:00.500+00:00");

    UserWaypoint waypoint{"w1", "Col", 45.0, 6.0, "", "2025-01-01T00:00:00+00:00", "illisible"};
    testing::internal::CaptureStderr();
    EXPECT_TRUE(*store_remote_user_waypoint(*store_.db, waypoint));  // pas de ligne locale : écrite
    // Ends the capture and drops the text, so the test says nothing about what is logged for an
    // unreadable date.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(store_.text("SELECT updated_at || '|' || dirty FROM user_waypoints"), "illisible|0");

    ASSERT_TRUE(*store_remote_flight_track(*store_.db, {"t1", "Vol", 42, json{{"points", {1}}}, HALF_PAST_TEN_MS}));
    // The summary is built from the record itself and leaves out the points; its date comes from
    // the remote milliseconds.
    EXPECT_EQ(store_.text("SELECT summary_json || '|' || dirty FROM flight_tracks"),
              R"({"id":"t1","name":"Vol","updatedAt":"2025-03-01T10:00:00.500+00:00"}|0)");
}

TEST_F(SyncStoreTest, SharedPreferencesMergeWithoutRemovingAnyKey) {
    // The local row is dirty but dated 2020, earlier than the remote change, so the merge is
    // allowed to go ahead.
    store_.exec(R"(INSERT INTO settings (key, value_json, updated_at, dirty) VALUES ('prefs', '{"language":"fr","mapSource":"oaci"}', '2020-01-01T00:00:00+00:00', 1))");
    ASSERT_TRUE(*store_remote_prefs(*store_.db, shared_prefs(json{{"language", "en"}, {"uiScale", "large"}}), HALF_PAST_TEN_MS));
    // language takes the remote value, mapSource survives although the remote side does not send
    // it, and uiScale, which was passed through shared_prefs, does not reach the row.
    EXPECT_EQ(store_.text("SELECT value_json || '|' || dirty || '|' || updated_at FROM settings"),
              R"({"language":"en","mapSource":"oaci"}|0|2025-03-01T10:00:00.500+00:00)");

    // Marked dirty again and dated after the remote change, the local row now wins and the merge
    // is refused.
    store_.exec("UPDATE settings SET dirty = 1, updated_at = '2030-01-01T00:00:00+00:00'");
    EXPECT_FALSE(*store_remote_prefs(*store_.db, json{{"language", "de"}}, HALF_PAST_TEN_MS));
    EXPECT_FALSE(*store_remote_prefs(*store_.db, json("pas un objet"), HALF_PAST_TEN_MS));
    EXPECT_EQ(shared_prefs(json::array()), json::object());
}

TEST_F(SyncStoreTest, AnUnreadableDocumentIsLeftOutAndTheRestIsPushed) {
    // One row has broken JSON, one is sound, and one has a valid document with an unreadable date.
    // The dirty column is not given, so its default must mark the rows as waiting to be pushed.
    store_.exec("INSERT INTO navigations (id, name, nav_date, sort_order, data_json, updated_at) VALUES "
                "('abimee', '', '', 0, '{pas du json', '2025-01-01T00:00:00+00:00'), "
                "('saine', 'Saine', '', 0, '{}', '2025-01-02T00:00:00+00:00'), "
                "('date', '', '', 0, '{}', 'hier')");
    testing::internal::CaptureStderr();
    auto dirty = read_dirty_navigations(*store_.db, 200);
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(dirty.ok()) << dirty.error();
    ASSERT_EQ(dirty->size(), 2u);
    EXPECT_EQ((*dirty)[0].id, "saine");
    // This is 2025-01-02T00:00:00Z in milliseconds, the date planted for the row saine.
    EXPECT_EQ((*dirty)[0].updated_at_ms, 1'735'776'000'000);
    EXPECT_EQ((*dirty)[1].id, "date");  // poussée quand même, à l'heure de la lecture
    EXPECT_GT((*dirty)[1].updated_at_ms, 1'735'776'000'000);
    // Searches for the line instead of comparing the whole log, since the row with the unreadable
    // date may add its own.
    EXPECT_NE(logged.find("[sync] document illisible écarté de la poussée (navigations « abimee »)"), std::string::npos)
        << logged;
}

TEST_F(SyncStoreTest, DirtyFlightTracksLeaveFiveAtATimeOldestFirst) {
    // Inserts from the newest to the oldest, so that insertion order cannot pass for date order.
    // With a limit of 5, t1 to t5 must come out, and t6 and t7 stay behind.
    for (int i = 7; i >= 1; --i) {
        store_.exec("INSERT INTO flight_tracks (id, name, started_at_ms, summary_json, data_json, created_at, updated_at) "
                    "VALUES ('t" + std::to_string(i) + "', '', 0, '{}', '{}', '', '2025-01-0" + std::to_string(i) +
                    "T00:00:00+00:00')");
    }
    auto dirty = read_dirty_flight_tracks(*store_.db, 5);
    ASSERT_TRUE(dirty.ok());
    ASSERT_EQ(dirty->size(), 5u);
    EXPECT_EQ(dirty->front().id, "t1");
    EXPECT_EQ(dirty->back().id, "t5");
}

}  // namespace
