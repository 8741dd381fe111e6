/*
 * Checks that purging an account empties the pilot's tables, spares the cache and the account row,
 * and happens entirely or not at all. The fixture puts one row in each table before each test, so
 * a count of 0 shows a deletion and a count of 1 shows an untouched table. The second test makes
 * one deletion fail and expects the earlier ones to be undone.
 */
#include <gtest/gtest.h>

#include "persistence/account_purge.hpp"
#include "support/store_fixture.hpp"

namespace {

using namespace ventrel_lib::persistence;

// Each table listed here needs its row in the constructor below; without one, the failure test
// would find 0 rows where it expects 1.
constexpr const char* SYNCED_DATA_TABLES[] = {"navigations", "aircraft_profiles", "user_waypoints", "flight_tracks",
                                              "settings",    "sync_tombstones",   "sync_state"};
constexpr const char* KEPT_TABLES[] = {"cache_entries", "auth_state"};

class AccountPurgeTest : public ::testing::Test {
protected:
    AccountPurgeTest() {
        store_.exec(R"sql(
            INSERT INTO navigations (id, name, nav_date, sort_order, data_json, updated_at)
              VALUES ('n1', 'LFPN-LFOP', '2026-05-01', 0, '{}', '2026-05-01T10:00:00+00:00');
            INSERT INTO aircraft_profiles (id, name, ground_speed_kt, climb_rate_fpm, descent_rate_fpm, created_at, updated_at)
              VALUES ('a1', 'F-GXYZ', 100, 500, 500, '2026-05-01T10:00:00+00:00', '2026-05-01T10:00:00+00:00');
            INSERT INTO user_waypoints (id, name, lat, lng, created_at, updated_at)
              VALUES ('w1', 'Château', 48.8, 2.1, '2026-05-01T10:00:00+00:00', '2026-05-01T10:00:00+00:00');
            INSERT INTO flight_tracks (id, name, started_at_ms, summary_json, data_json, created_at, updated_at)
              VALUES ('t1', 'Vol', 1, '{}', '{}', '2026-05-01T10:00:00+00:00', '2026-05-01T10:00:00+00:00');
            INSERT INTO settings (key, value_json, updated_at) VALUES ('prefs', '{}', '2026-05-01T10:00:00+00:00');
            INSERT INTO sync_tombstones (entity, entity_id, deleted_at_ms) VALUES ('navigation', 'n0', 1);
            INSERT INTO sync_state (key, value) VALUES ('cursor_navigations_seq', '17');
            INSERT INTO cache_entries (namespace, key, value_json, updated_at_ms) VALUES ('weather', 'k', '1', 1);
            INSERT INTO auth_state (id, user_id, access_token, refresh_token, jwt_exp_ms, updated_at_ms)
              VALUES (1, 'u-42', 'ventrel-access-u-42', 'ventrel-refresh-u-42', 1, 1);
        )sql");
    }
    // The table name is joined into the SQL text, since a name cannot be a bound parameter; it
    // comes from the two constant lists.
    std::int64_t rows(const char* table) { return store_.integer(std::string("SELECT COUNT(*) FROM ") + table); }

    ventrel_test::StoreFixture store_;
};

TEST_F(AccountPurgeTest, EmptiesThePilotsDataAndKeepsCacheAndAccountRow) {
    auto purged = purge_account_data(*store_.db);
    // Stops the test on failure, so the counts below are read only after a purge that reported
    // success.
    ASSERT_TRUE(purged.ok()) << purged.error();
    for (const char* table : SYNCED_DATA_TABLES) EXPECT_EQ(rows(table), 0) << table;
    for (const char* table : KEPT_TABLES) EXPECT_EQ(rows(table), 1) << table;
}

TEST_F(AccountPurgeTest, ALaterFailingStatementLeavesEveryRowInPlace) {
    // La dernière suppression échoue : les six d'avant doivent être annulées avec elle.
    store_.exec("CREATE TRIGGER refus BEFORE DELETE ON sync_state BEGIN SELECT RAISE(ABORT, 'effacement refusé'); END");
    // In SQLite, RAISE(ABORT) undoes only the statement that failed and leaves earlier ones in the
    // transaction standing. The counts below therefore depend on the purge rolling back by itself.
    // The trigger fires per deleted row, so it needs the sync_state row inserted by the fixture.
    auto purged = purge_account_data(*store_.db);
    ASSERT_FALSE(purged.ok());
    // The trigger's text must come back unchanged, which also proves that the purge failed for
    // this reason and not another.
    EXPECT_EQ(purged.error(), "effacement refusé");
    for (const char* table : SYNCED_DATA_TABLES) EXPECT_EQ(rows(table), 1) << table;
    for (const char* table : KEPT_TABLES) EXPECT_EQ(rows(table), 1) << table;
}

}  // namespace
