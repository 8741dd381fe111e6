/*
 * Feeds server items straight to the functions that write them into the store, then reads the
 * tables back with SQL. Three outcomes are told apart: true when the item changed the store, false
 * when it was skipped, and an error when it cannot be represented. The last test covers the
 * opposite direction, from a local setting to the item sent.
 */
#include <gtest/gtest.h>

#include "support/store_fixture.hpp"
#include "sync/remote_items.hpp"

namespace {

using namespace ventrel_lib;
using nlohmann::json;

TEST(RemoteItems, EachKindIsAppliedOrDeletedFromItsServerItem) {
    ventrel_test::StoreFixture store;
    auto& db = *store.db;
    EXPECT_TRUE(*sync::apply_remote_nav(db, {{"navId", "n1"}, {"name", "Tour"}, {"sortOrder", 2.4}, {"doc", {{"a", 1}}},
                                             {"updatedAt", 1000}}));
    // One joined text checks four columns at once: 2.4 was rounded to 2, and the row is clean.
    EXPECT_EQ(store.text("SELECT name || '/' || sort_order || '/' || data_json || '/' || dirty FROM navigations"),
              R"(Tour/2/{"a":1}/0)");
    EXPECT_FALSE(*sync::apply_remote_nav(db, {{"navId", ""}, {"doc", json::object()}}));
    EXPECT_FALSE(*sync::apply_remote_nav(db, {{"name", "sans id"}}));
    EXPECT_TRUE(*sync::apply_remote_nav(db, {{"navId", "n1"}, {"deletedAt", 2000}}));
    EXPECT_EQ(store.integer("SELECT COUNT(*) FROM navigations"), 0);

    // The aircraft's name is taken from inside the document, since the item itself has none.
    EXPECT_TRUE(*sync::apply_remote_aircraft(db, {{"profileId", "a1"}, {"doc", {{"name", "F-GABC"}}}, {"updatedAt", 5}}));
    EXPECT_EQ(store.text("SELECT id || '/' || name FROM aircraft_profiles"), "a1/F-GABC");

    testing::internal::CaptureStderr();
    // The document lacks the name and the coordinates: the point is skipped with a line on stderr,
    // and the same id is accepted below once the document is complete.
    EXPECT_FALSE(*sync::apply_remote_waypoint(db, {{"waypointId", "w1"}, {"doc", {{"id", "w1"}}}}));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[sync] point personnel w1 illisible: "),
              std::string::npos);
    EXPECT_TRUE(*sync::apply_remote_waypoint(
        db, {{"waypointId", "w1"},
             {"doc", {{"id", "w1"}, {"name", "Col"}, {"lat", 45}, {"lng", 6}, {"createdAt", ""}, {"updatedAt", "2025-01-01T00:00:00Z"}}}}));

    EXPECT_TRUE(*sync::apply_remote_track(db, {{"trackId", "t1"}, {"name", "Vol"}, {"startedAt", 99}, {"doc", json::object()},
                                               {"updatedAt", 10}}));
    // The document is empty, so the start time can come just from the item's own startedAt.
    EXPECT_EQ(store.integer("SELECT started_at_ms FROM flight_tracks"), 99);
}

// Le rang d'une navigation tirée, tel que le lit le texte JSON du serveur : arrondi s'il tient
// sur 64 bits signés, 0 sinon (jamais un grand négatif ni le plus grand rang).
TEST(RemoteItems, NavigationSortOrderOutsideSigned64BitsIsZero) {
    ventrel_test::StoreFixture store;
    // Halves round away from zero, so -2.5 gives -3. The signed bounds are kept exactly, and
    // 9223372036854775808, one above the maximum, already gives 0.
    const struct {
        const char* sort_order;
        std::int64_t stored;
    } cases[] = {
        {"2.4", 2},
        {"-2.5", -3},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 0},
        {"18446744073709551615", 0},
        {"1e19", 0},
        {"-1e19", 0},
        {"9.3e18", 0},
    };
    for (const auto& c : cases) {
        // Parsing text lets the JSON library choose between signed, unsigned and floating-point
        // storage, as with a real answer; each goes through its own conversion.
        const json item = json::parse(std::string(R"({"navId":"n1","doc":{},"updatedAt":1000,"sortOrder":)") +
                                      c.sort_order + "}");
        ASSERT_TRUE(*sync::apply_remote_nav(*store.db, item)) << c.sort_order;
        EXPECT_EQ(store.integer("SELECT sort_order FROM navigations WHERE id = 'n1'"), c.stored) << c.sort_order;
        // Empties the table, so each rank comes from a fresh insert and not from the previous
        // case.
        store.exec("DELETE FROM navigations");
    }
}

// Une heure distante hors des dates représentables est refusée avec sa faute, rien n'est écrit.
TEST(RemoteItems, StampsOutsideTheRepresentableDatesAreRefused) {
    ventrel_test::StoreFixture store;
    // 8.3e15 fits easily in 64 bits but lies over 260,000 years ahead, so the date itself has to
    // be checked and not just the integer conversion.
    for (const char* stamp : {"-1e19", "1e19", "-9223372036854775808", "9223372036854775807", "8.3e15"}) {
        const json nav = json::parse(std::string(R"({"navId":"n1","doc":{},"updatedAt":)") + stamp + "}");
        const auto applied = sync::apply_remote_nav(*store.db, nav);
        ASSERT_FALSE(applied.ok()) << stamp;
        EXPECT_TRUE(applied.error().starts_with("date non représentable: ")) << stamp << ": " << applied.error();
        const json track = json::parse(std::string(R"({"trackId":"t1","doc":{},"updatedAt":)") + stamp + "}");
        EXPECT_FALSE(sync::apply_remote_track(*store.db, track).ok()) << stamp;
    }
    EXPECT_EQ(store.integer("SELECT COUNT(*) FROM navigations"), 0);
    EXPECT_EQ(store.integer("SELECT COUNT(*) FROM flight_tracks"), 0);
}

TEST(RemoteItems, OnlySharedPreferencesWithoutDeletionAreMerged) {
    ventrel_test::StoreFixture store;
    auto& db = *store.db;
    EXPECT_FALSE(*sync::apply_remote_setting(db, {{"key", "prefs"}, {"value", {{"language", "en"}}}}));
    EXPECT_FALSE(*sync::apply_remote_setting(db, {{"key", "prefs.shared"}, {"deletedAt", 1}, {"value", {{"language", "en"}}}}));
    // Checked before the accepted item, to show that the two refused ones did not even create the
    // row.
    EXPECT_EQ(store.integer("SELECT COUNT(*) FROM settings"), 0);
    // A conflict is routed by its entity to the same merge as a pulled setting; mapSource is not
    // shared, so it is dropped.
    EXPECT_TRUE(*sync::apply_conflict(db, {{"entity", "setting"},
                                           {"winner", {{"key", "prefs.shared"}, {"value", {{"language", "en"}, {"mapSource", "sat"}}}, {"updatedAt", 7}}}}));
    EXPECT_EQ(store.text("SELECT value_json FROM settings WHERE key = 'prefs'"), R"({"language":"en"})");
    // An unknown entity is skipped without an error.
    EXPECT_FALSE(*sync::apply_conflict(db, {{"entity", "inconnue"}, {"winner", json::object()}}));
}

TEST(SettingPushItem, OnlyThePrefsRowWithSharedKeysGivesAnItem) {
    // The item is named prefs.shared, keeps just the shared keys and carries the given time
    // unchanged.
    EXPECT_EQ(*sync::setting_push_item("prefs", {{"language", "fr"}, {"uiScale", "large"}}, 42),
              json({{"key", "prefs.shared"}, {"value", {{"language", "fr"}}}, {"updatedAt", 42}}));
    // No shared key means no item, rather than one with an empty value. On the next line the key
    // decides: a language in another setting does not travel.
    EXPECT_FALSE(sync::setting_push_item("prefs", {{"uiScale", "large"}}, 42));
    EXPECT_FALSE(sync::setting_push_item("ecmwfWeatherSettings", {{"language", "fr"}}, 42));
}

}  // namespace
