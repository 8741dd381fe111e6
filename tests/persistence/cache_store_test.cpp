/*
 * Writes, reads, purges and measures the JSON cache, whose rows are grouped by namespace, each
 * known one with its retention policy. Rows come either from put_cache, which stamps the current
 * time and may trigger a purge, or from a direct insertion that chooses its own times. The tests
 * cover three ways out of the cache: the purge made during writes, the purge by age with a
 * supplied clock, and the start-up maintenance.
 */
#include <gtest/gtest.h>

#include "common/time_text.hpp"
#include "persistence/cache_retention.hpp"
#include "persistence/cache_store.hpp"
#include "persistence/healthcheck.hpp"
#include "support/store_fixture.hpp"

namespace {

using namespace ventrel_lib;
using namespace ventrel_lib::persistence;
using nlohmann::json;

class CacheStoreTest : public ::testing::Test {
protected:
    // Goes round put_cache, so the times are free and no write is counted towards a purge. The
    // values are pasted into the SQL as they are and must not contain a single quote.
    void insert_row(const std::string& ns, const std::string& key, const std::string& value_json,
                    std::int64_t updated_at, std::int64_t read_at) {
        store_.exec("INSERT INTO cache_entries (namespace, key, value_json, updated_at_ms, read_at_ms) VALUES ('" + ns +
                    "', '" + key + "', '" + value_json + "', " + std::to_string(updated_at) + ", " +
                    std::to_string(read_at) + ")");
    }
    std::int64_t rows(const std::string& ns) {
        return store_.integer("SELECT COUNT(*) FROM cache_entries WHERE namespace = '" + ns + "'");
    }
    ventrel_test::StoreFixture store_;
};

TEST_F(CacheStoreTest, ReadsWhatWasWrittenAndNothingOtherwise) {
    auto missing = get_cache(*store_.db, "weather", "manifest-v2");
    ASSERT_TRUE(missing.ok());
    // An absent key is a success holding no value, not an error.
    EXPECT_FALSE(missing->has_value());

    ASSERT_TRUE(put_cache(*store_.db, "weather", "manifest-v2", json(42)).ok());
    EXPECT_EQ(get_cache(*store_.db, "weather", "manifest-v2")->value(), 42);

    ASSERT_TRUE(put_cache(*store_.db, "weather", "vide", json(nullptr)).ok());
    // A cached JSON null is stored as the text null, so it stays distinct from an absent key.
    EXPECT_EQ(store_.text("SELECT value_json FROM cache_entries WHERE key = 'vide'"), "null");
    EXPECT_TRUE(get_cache(*store_.db, "weather", "vide")->value().is_null());

    ASSERT_TRUE(put_cache(*store_.db, "weather", "doc", json::parse(R"({"b":1,"a":[1.0,"é"]})")).ok());
    // The text is the serialised value, not the input: keys come out sorted, 1.0 keeps its decimal
    // and é is not escaped.
    EXPECT_EQ(store_.text("SELECT value_json FROM cache_entries WHERE key = 'doc'"), R"({"a":[1.0,"é"],"b":1})");
}

TEST_F(CacheStoreTest, AReadTouchesTheReadTimeOnlyAfterAnHour) {
    const std::int64_t now = now_ms();
    // Last read 30 minutes ago against 61 minutes for the next row, one on each side of the
    // one-hour threshold. Below it a read costs no write to the database.
    insert_row("weather", "recent", "1", now, now - 30 * 60 * 1000);
    insert_row("weather", "ancien", "1", now, now - 61 * 60 * 1000);
    ASSERT_TRUE(get_cache(*store_.db, "weather", "recent").ok());
    ASSERT_TRUE(get_cache(*store_.db, "weather", "ancien").ok());
    EXPECT_EQ(store_.integer("SELECT read_at_ms FROM cache_entries WHERE key = 'recent'"), now - 30 * 60 * 1000);
    EXPECT_GE(store_.integer("SELECT read_at_ms FROM cache_entries WHERE key = 'ancien'"), now);
}

TEST_F(CacheStoreTest, EveryTwentiethWriteIntoAKnownFamilyPurgesIt) {
    // « weather » garde 3 entrées. Les écritures dans une famille inconnue ne comptent pas.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(put_cache(*store_.db, "essai", "k", json(1)).ok());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[cache] namespace « essai » sans politique de rétention déclarée\n");
    for (int i = 0; i < 19; ++i) ASSERT_TRUE(put_cache(*store_.db, "weather", "k" + std::to_string(i), json(i)).ok());
    // Had the write to « essai » counted, the purge would have come one write earlier and this
    // would already be 3.
    EXPECT_EQ(rows("weather"), 19);
    ASSERT_TRUE(put_cache(*store_.db, "weather", "k19", json(19)).ok());
    EXPECT_EQ(rows("weather"), 3);
    // A purge triggered by a write touches only the family being written; unknown families are
    // removed at start-up.
    EXPECT_EQ(rows("essai"), 1);
}

TEST_F(CacheStoreTest, TheAgePurgeRemovesEveryExpiredRowWhateverItRememberedOfEarlierPurges) {
    // La purge par âge retient l'heure de la plus vieille écriture gardée pour ne pas relire une
    // famille où rien n'a pu vieillir : chaque écriture doit la rabaisser, chaque purge la relire.
    const CachePolicy& policy = *find_cache_policy("ecmwf_route_weather_profile");
    const std::int64_t age = *policy.max_age_ms;
    const std::string ns(policy.name);
    // The instant is a parameter, so rows can age without waiting. The lock lasts only for the
    // call, which leaves the store free for the next put_cache.
    const auto purge_at = [&](std::int64_t at) {
        auto access = store_.db->lock();
        auto removed = purge_namespace(*access, policy, at);
        EXPECT_TRUE(removed.ok()) << removed.error();
        return removed.ok() ? *removed : 0;
    };
    const std::int64_t now = now_ms();
    // Avant toute purge, une ligne ancienne rangée à l'ouverture est lue et supprimée.
    insert_row(ns, "ancienne", "1", now - age - 1000, now - age - 1000);
    ASSERT_TRUE(put_cache(*store_.db, ns, "a", json(1)).ok());
    // Only the inserted row is past the limit, by one second; « a » has just been written.
    EXPECT_EQ(purge_at(now_ms()), 1u);
    EXPECT_EQ(rows(ns), 1);
    // Rien n'a vieilli une heure plus tard ; au-delà de l'âge, la ligne part.
    EXPECT_EQ(purge_at(now_ms() + MS_PER_HOUR), 0u);
    EXPECT_EQ(rows(ns), 1);
    // The extra minute puts « a » clearly past its age, however long the test took to get here.
    EXPECT_EQ(purge_at(now_ms() + age + 60'000), 1u);
    EXPECT_EQ(rows(ns), 0);
    // Famille trouvée vide, puis écrite : la nouvelle ligne vieillit comme les autres.
    ASSERT_TRUE(put_cache(*store_.db, ns, "b", json(2)).ok());
    EXPECT_EQ(purge_at(now_ms() + MS_PER_HOUR), 0u);
    ASSERT_TRUE(put_cache(*store_.db, ns, "c", json(3)).ok());
    // « b » was kept by the previous purge and « c » written after it: both must go, so the
    // remembered time may not hide either of them.
    EXPECT_EQ(purge_at(now_ms() + age + 60'000), 2u);
    // Famille vidée par la page puis récrite.
    ASSERT_TRUE(put_cache(*store_.db, ns, "d", json(4)).ok());
    ASSERT_TRUE(delete_cache_namespace(*store_.db, ns).ok());
    EXPECT_EQ(purge_at(now_ms()), 0u);
    ASSERT_TRUE(put_cache(*store_.db, ns, "e", json(5)).ok());
    // « d » left with the whole family, so only « e » remains to be removed.
    EXPECT_EQ(purge_at(now_ms() + age + 60'000), 1u);
    EXPECT_EQ(rows(ns), 0);
}

TEST_F(CacheStoreTest, StartUpMaintenanceAppliesEveryPolicyAndSwitchesToIncrementalVacuum) {
    const std::int64_t now = now_ms();
    // The read times rise with i, which makes LF0 the least recently read of 101 rows and the one
    // to go when 100 are kept.
    for (int i = 0; i < 101; ++i) insert_row("vac_airfield", "LF" + std::to_string(i), "{}", now, now - 1000 + i);
    // Sizes fall along with read times: 10 and 5 million characters fit together, the oldest 3
    // million on top do not, so « petit » goes although it is the smallest.
    insert_row("sup_aip", "grand", "\"" + std::string(10'000'000, 'a') + "\"", now, now - 1);
    insert_row("sup_aip", "moyen", "\"" + std::string(5'000'000, 'b') + "\"", now, now - 2);
    insert_row("sup_aip", "petit", "\"" + std::string(3'000'000, 'c') + "\"", now, now - 3);
    // Written eight days ago but read an hour ago: age is counted from the write, so a recent read
    // does not save it.
    insert_row("flight_track_live", "current", "{}", now - 8 * MS_PER_DAY, now - MS_PER_HOUR);
    insert_row("essai", "k", "1", now, now);

    auto removed = prune_caches(*store_.db);
    ASSERT_TRUE(removed.ok()) << removed.error();
    // One row each from vac_airfield, sup_aip, flight_track_live and the undeclared « essai ».
    EXPECT_EQ(*removed, 4u);
    EXPECT_EQ(rows("vac_airfield"), 100);
    EXPECT_EQ(store_.integer("SELECT COUNT(*) FROM cache_entries WHERE key = 'LF0'"), 0);  // la moins récente
    EXPECT_EQ(store_.text("SELECT group_concat(key) FROM (SELECT key FROM cache_entries WHERE namespace = 'sup_aip' ORDER BY key)"),
              "grand,moyen");
    EXPECT_EQ(rows("flight_track_live"), 0);
    EXPECT_EQ(rows("essai"), 0);
    // 2 is SQLite's value for incremental mode.
    EXPECT_EQ(store_.integer("PRAGMA auto_vacuum"), 2);

    auto again = prune_caches(*store_.db);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, 0u);
}

TEST_F(CacheStoreTest, DeletingAFamilyRemovesItFromTheHealthReport) {
    auto fresh = healthcheck(*store_.db);
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(*fresh, json::parse(R"({"ok":true,"navigations":0,"aircraftProfiles":0,"cacheBytes":0,"caches":{}})"));

    insert_row("weather", "a", std::string(100, '1'), 1, 1);
    insert_row("weather", "b", std::string(50, '2'), 1, 1);
    insert_row("noaa_metar_taf", "LFPG", "7", 1, 1);
    // Only the stored values are counted, not the keys: 100 + 50 for weather, plus 1, gives 151.
    EXPECT_EQ(*healthcheck(*store_.db),
              json::parse(R"({"ok":true,"navigations":0,"aircraftProfiles":0,"cacheBytes":151,
                  "caches":{"weather":{"entries":2,"bytes":150},"noaa_metar_taf":{"entries":1,"bytes":1}}})"));

    ASSERT_TRUE(delete_cache_namespace(*store_.db, "weather").ok());
    // Deleting a family that has no rows succeeds.
    ASSERT_TRUE(delete_cache_namespace(*store_.db, "jamais-vue").ok());
    EXPECT_FALSE(healthcheck(*store_.db)->at("caches").contains("weather"));
}

TEST_F(CacheStoreTest, OversizedNamesAreRefusedAndNothingIsWritten) {
    auto long_key = put_cache(*store_.db, "weather", std::string(MAX_CACHE_KEY_BYTES + 1, 'k'), json(1));
    ASSERT_FALSE(long_key.ok());
    EXPECT_EQ(long_key.error(), "nom de clé de cache trop long: 1025 octets, 1024 au plus");
    EXPECT_FALSE(put_cache(*store_.db, std::string(MAX_CACHE_NAMESPACE_BYTES + 1, 'n'), "k", json(1)).ok());
    // The limit itself is accepted: 1024 bytes pass where 1025 were refused, and this is the
    // single row counted below.
    EXPECT_TRUE(put_cache(*store_.db, "weather", std::string(MAX_CACHE_KEY_BYTES, 'k'), json(1)).ok());
    EXPECT_EQ(store_.integer("SELECT COUNT(*) FROM cache_entries"), 1);
}

}  // namespace
