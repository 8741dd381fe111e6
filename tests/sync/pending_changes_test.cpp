/*
 * Checks which rows count as waiting to be sent, by filling a store with raw SQL and comparing the
 * count before and after a change.
 */
#include <gtest/gtest.h>

#include "support/store_fixture.hpp"
#include "sync/pending_changes.hpp"

namespace {

TEST(PendingCount, AddsDirtyRowsTombstonesAndAPrefsRowThatWouldTravel) {
    ventrel_test::StoreFixture store;
    EXPECT_EQ(ventrel_lib::sync::pending_count(*store.db), 0u);
    store.exec(R"(
        INSERT INTO navigations (id, name, nav_date, sort_order, data_json, updated_at) VALUES ('n', '', '', 0, '{}', '');
        INSERT INTO user_waypoints (id, name, lat, lng, created_at, updated_at) VALUES ('w', '', 0, 0, '', '');
        INSERT INTO sync_tombstones VALUES ('track', 't', 1);
        INSERT INTO settings (key, value_json, updated_at) VALUES ('ecmwfWeatherSettings', '{"language":"fr"}', '');
        INSERT INTO settings (key, value_json, updated_at) VALUES ('prefs', '{"uiScale":"large"}', '');
    )");
    testing::internal::CaptureStderr();  // dates vides : signalées comme illisibles
    // The navigation, the waypoint and the tombstone make 3. The prefs row holds just uiScale,
    // which does not travel, and the weather row is not counted although it has a language.
    EXPECT_EQ(ventrel_lib::sync::pending_count(*store.db), 3u);
    // With a language the prefs row has something to send, hence 4.
    store.exec(R"(UPDATE settings SET value_json = '{"language":"fr"}' WHERE key = 'prefs')");
    EXPECT_EQ(ventrel_lib::sync::pending_count(*store.db), 4u);
    testing::internal::GetCapturedStderr();
}

}  // namespace
