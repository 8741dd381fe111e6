/*
 * Reports how many navigations and aircraft profiles are stored, and how much each cache family
 * holds. One lock covers all the queries, so no other user of the store can change the figures
 * between them. A failing query fails the whole call; "ok" is not set to false.
 */
#include "persistence/healthcheck.hpp"

namespace ventrel_lib::persistence {

Result<nlohmann::json> healthcheck(AppDb& db) {
    auto access = db.lock();
    if (!access) return access.failure();
    const Connection& connection = access->connection();
    auto navigations = query_integer(connection, "SELECT COUNT(*) FROM navigations");
    if (!navigations) return navigations.failure();
    auto aircraft = query_integer(connection, "SELECT COUNT(*) FROM aircraft_profiles");
    if (!aircraft) return aircraft.failure();

    // Sizes use the same measure as the max_bytes limits, the length of value_json, so they can be
    // compared directly with the policies. Families without rows do not appear.
    auto caches_query = Statement::prepare(
        connection,
        "SELECT namespace, COUNT(*), COALESCE(SUM(LENGTH(value_json)), 0) AS bytes FROM cache_entries "
        "GROUP BY namespace ORDER BY bytes DESC");
    if (!caches_query) return caches_query.failure();
    nlohmann::json caches = nlohmann::json::object();
    std::int64_t cache_bytes = 0;
    auto read = for_each_row(*caches_query, [&](const Statement& row) {
        const std::int64_t bytes = row.column_int(2);
        caches[row.column_text(0)] = {{"entries", row.column_int(1)}, {"bytes", bytes}};
        cache_bytes += bytes;
    });
    if (!read) return read.failure();
    return nlohmann::json{{"ok", true},
                          {"navigations", *navigations},
                          {"aircraftProfiles", *aircraft},
                          {"cacheBytes", cache_bytes},
                          {"caches", std::move(caches)}};
}

}  // namespace ventrel_lib::persistence
