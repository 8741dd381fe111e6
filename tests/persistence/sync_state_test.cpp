/*
 * Checks the small key and value table that holds the sync cursors and the time of the last online
 * contact. Raw texts go in through write_sync_value and come back through read_cursor, which shows
 * how a damaged or missing value is interpreted; set_cursor is then checked in the other
 * direction. The last test drops the table to see what callers get when SQLite itself fails.
 */
#include <gtest/gtest.h>

#include <limits>

#include "common/time_text.hpp"
#include "persistence/sync_state.hpp"
#include "support/store_fixture.hpp"

namespace {

using namespace ventrel_lib;
using namespace ventrel_lib::persistence;

class SyncStateTest : public ::testing::Test {
protected:
    ventrel_test::StoreFixture store_;
};

TEST_F(SyncStateTest, AKeyReadsNoneUntilWrittenThenItsLastValue) {
    auto missing = read_sync_value(*store_.db, "jamais_ecrite");
    ASSERT_TRUE(missing.ok()) << missing.error();
    // A key never written is a successful read with no value, which keeps it distinct from a
    // failed read.
    EXPECT_EQ(*missing, std::nullopt);

    ASSERT_TRUE(write_sync_value(*store_.db, CURSOR_AIRCRAFT_KEY, "12").ok());
    ASSERT_TRUE(write_sync_value(*store_.db, CURSOR_AIRCRAFT_KEY, "13").ok());
    EXPECT_EQ(*read_sync_value(*store_.db, CURSOR_AIRCRAFT_KEY), "13");
    // Writing the same key twice must replace the row, not add a second one.
    EXPECT_EQ(store_.integer("SELECT COUNT(*) FROM sync_state"), 1);
}

TEST_F(SyncStateTest, ACursorIsASigned64BitDecimalAndAnythingElseCountsAsZero) {
    struct Case {
        const char* stored;
        std::int64_t cursor;
    };
    // An optional single sign and leading zeros are accepted, but the whole text must be a number:
    // spaces, fractions, exponents and trailing letters give 0. Overflow also gives 0 rather than
    // the nearest limit, as 9223372036854775808 is one above the maximum.
    const Case cases[] = {
        {"42", 42},
        {"-7", -7},
        {"+7", 7},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", 0},
        {"", 0},
        {"abc", 0},
        {"12abc", 0},
        {" 12", 0},
        {"12 ", 0},
        {"1.5", 0},
        {"1e3", 0},
        {"+", 0},
        {"+-1", 0},
        {"--1", 0},
        {"0x10", 0},
    };
    EXPECT_EQ(read_cursor(*store_.db, CURSOR_NAVIGATIONS_KEY), 0);  // jamais écrit
    for (const Case& c : cases) {
        ASSERT_TRUE(write_sync_value(*store_.db, CURSOR_NAVIGATIONS_KEY, c.stored).ok());
        EXPECT_EQ(read_cursor(*store_.db, CURSOR_NAVIGATIONS_KEY), c.cursor) << "« " << c.stored << " »";
    }

    for (const std::int64_t cursor : {std::int64_t{0}, std::int64_t{-12}, std::numeric_limits<std::int64_t>::max()}) {
        set_cursor(*store_.db, CURSOR_TRACKS_KEY, cursor);
        EXPECT_EQ(*read_sync_value(*store_.db, CURSOR_TRACKS_KEY), std::to_string(cursor));
        EXPECT_EQ(read_cursor(*store_.db, CURSOR_TRACKS_KEY), cursor);
    }
}

TEST_F(SyncStateTest, MarkOnlineRecordsTheCurrentTime) {
    // The two clock readings bracket the call. Equality is allowed because all three may fall in
    // the same millisecond.
    const std::int64_t before = now_ms();
    mark_online(*store_.db);
    const std::int64_t after = now_ms();
    const std::int64_t stored = std::stoll(read_sync_value(*store_.db, LAST_ONLINE_MS_KEY)->value());
    EXPECT_GE(stored, before);
    EXPECT_LE(stored, after);
}

TEST_F(SyncStateTest, AFailingStoreGivesCursorZeroAndWritesAreOnlyWarned) {
    // A non-zero cursor is stored first, so the 0 read after the drop comes from the failure and
    // not from an unset key.
    set_cursor(*store_.db, CURSOR_SETTINGS_KEY, 5);
    store_.exec("DROP TABLE sync_state");
    EXPECT_EQ(read_cursor(*store_.db, CURSOR_SETTINGS_KEY), 0);

    testing::internal::CaptureStderr();
    set_cursor(*store_.db, CURSOR_WAYPOINTS_KEY, 9);
    mark_online(*store_.db);
    // The exact text proves that each failed write logs one line naming its key, and that the
    // second call still runs after the first has failed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[sync] cursor_waypoints_seq non enregistré: no such table: sync_state\n"
              "[sync] last_online_ms non enregistré: no such table: sync_state\n");
}

}  // namespace
