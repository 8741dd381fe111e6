/*
 * Opens the SQLite store on new, older and unusable files, then checks schema, migrated values and
 * error text through direct SQL. Files prepared by hand are written through a bare Connection that
 * goes out of scope before AppDb opens the same path. The last test checks what the lock leaves
 * behind when an exception cuts a transaction short.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "persistence/app_db.hpp"
#include "support/store_fixture.hpp"

namespace {

using namespace ventrel_lib::persistence;

TEST(AppDbOpen, CreatesTheNineTablesAndSevenIndexesAndReopensUnchanged) {
    ventrel_test::StoreFixture store;
    ASSERT_NE(store.db, nullptr);
    EXPECT_EQ(store.integer("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 9);
    // The name filter keeps out the indexes SQLite creates by itself for primary keys, which are
    // named sqlite_autoindex_….
    EXPECT_EQ(store.integer("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 7);
    const std::string schema = store.text("SELECT group_concat(sql, ';') FROM sqlite_master");
    // The two times differ on purpose: a reopening that filled read_at_ms again from updated_at_ms
    // would turn the 7 into a 5.
    store.exec("INSERT INTO cache_entries (namespace, key, value_json, updated_at_ms, read_at_ms) VALUES ('weather', 'k', '1', 5, 7)");
    store.db.reset();

    auto reopened = AppDb::open_in(store.dir.path());
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    store.db = reopened.value();
    EXPECT_EQ(store.text("SELECT group_concat(sql, ';') FROM sqlite_master"), schema);
    EXPECT_EQ(store.integer("SELECT read_at_ms FROM cache_entries"), 7);
}

// Fichier d'une version sans synchronisation ni documents de profil.
TEST(AppDbOpen, MigratesAFileOfAnEarlierVersionWithTheDocumentedDefaults) {
    ventrel_test::TempDir dir;
    {
        auto old = Connection::open((dir.path() / "ventrel.sqlite").string(), DATABASE_OPEN_FLAGS);
        ASSERT_TRUE(old.ok());
        // These four tables lack the dirty flags, the fuel and tick columns, the profile data_json
        // and read_at_ms, so opening has to add them to rows that already exist.
        ASSERT_TRUE(old->execute_batch(R"sql(
            CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value_json TEXT NOT NULL, updated_at TEXT NOT NULL);
            CREATE TABLE navigations (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, nav_date TEXT NOT NULL,
              sort_order INTEGER NOT NULL, data_json TEXT NOT NULL, updated_at TEXT NOT NULL);
            CREATE TABLE aircraft_profiles (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL,
              ground_speed_kt REAL NOT NULL, climb_rate_fpm REAL NOT NULL, descent_rate_fpm REAL NOT NULL,
              created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
            CREATE TABLE cache_entries (namespace TEXT NOT NULL, key TEXT NOT NULL, value_json TEXT NOT NULL,
              updated_at_ms INTEGER NOT NULL, PRIMARY KEY (namespace, key));
            INSERT INTO settings VALUES ('prefs', '{}', '2024-01-01T00:00:00+00:00');
            INSERT INTO navigations VALUES ('n1', 'Tour de piste', '', 0, '{}', '2024-01-01T00:00:00+00:00');
            INSERT INTO aircraft_profiles VALUES ('a1', 'F-GABC', 110, 600, 500, '2024-01-01T00:00:00+00:00',
              '2024-01-01T00:00:00+00:00');
            INSERT INTO cache_entries VALUES ('weather', 'manifest-v2', '{}', 1700000000000);
        )sql").ok());
    }
    auto opened = AppDb::open_in(dir.path());
    ASSERT_TRUE(opened.ok()) << opened.error();
    // The fixture is used here for its query helpers: replacing its db makes them read the
    // migrated file.
    ventrel_test::StoreFixture view;
    view.db = opened.value();
    // The brackets make an empty data_json visible, and a NULL in one of the columns would turn
    // the whole concatenation into NULL, so this one string also shows that each added column got
    // a value.
    EXPECT_EQ(view.text("SELECT fuel_burn_lph || '/' || fuel_capacity_l || '/' || tick_interval_min || '/[' || "
                        "data_json || ']/' || dirty FROM aircraft_profiles"),
              "0.0/0.0/1/[]/1");
    EXPECT_EQ(view.integer("SELECT dirty FROM navigations"), 1);
    EXPECT_EQ(view.integer("SELECT dirty FROM settings"), 1);
    // A migrated entry counts as last read when it was written, so read_at_ms takes the row's own
    // updated_at_ms.
    EXPECT_EQ(view.integer("SELECT read_at_ms FROM cache_entries"), 1700000000000);
    // Four tables come from the old file, so opening has created the other five.
    EXPECT_EQ(view.integer("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 9);
}

TEST(AppDbOpen, RefusesWhatIsNotASoundStore) {
    {
        ventrel_test::TempDir dir;
        std::ofstream(dir.path() / "ventrel.sqlite") << "ceci est un carnet de vol, pas une base\n";
        auto opened = AppDb::open_in(dir.path());
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error(), "file is not a database");
    }
    {
        // Une migration qui échoue pour une autre raison qu'une colonne déjà là arrête l'ouverture.
        ventrel_test::TempDir dir;
        {
            auto old = Connection::open((dir.path() / "ventrel.sqlite").string(), DATABASE_OPEN_FLAGS);
            // A view holding the name of a table makes adding a column fail with an error other
            // than a duplicate column.
            ASSERT_TRUE(old->execute_batch("CREATE VIEW aircraft_profiles AS SELECT 1 AS id;").ok());
        }
        auto opened = AppDb::open_in(dir.path());
        ASSERT_FALSE(opened.ok());
        // Le refus de la migration elle-même, pas celui d'un index posé plus loin sur la vue.
        EXPECT_EQ(opened.error(), "Cannot add a column to a view");
    }
}

TEST(AppDbLock, AnInterruptedOperationRollsBackAndTheStoreStaysUsable) {
    ventrel_test::StoreFixture store;
    try {
        auto access = store.db->lock();
        ASSERT_TRUE(access.ok());
        ASSERT_TRUE(access->connection().execute_batch(
            "BEGIN; INSERT INTO sync_state (key, value) VALUES ('cursor', '1');").ok());
        // Unwinding destroys the access while its transaction is still open, which is the
        // situation under test.
        throw std::runtime_error("interruption");
    } catch (const std::runtime_error&) {
    }
    auto again = store.db->lock();
    ASSERT_TRUE(again.ok()) << again.error();
    auto statement = Statement::prepare(again->connection(), "SELECT COUNT(*) FROM sync_state");
    ASSERT_TRUE(statement->step().ok());
    // Had the transaction stayed open on this connection, its own uncommitted row would be counted
    // and this would read 1.
    EXPECT_EQ(statement->column_int(0), 0);
}

}  // namespace
