#include "persistence/healthcheck.hpp"

namespace ventrel_lib::persistence {

namespace {
Result<std::int64_t> count_rows(const Connection& connection, const char* sql) {
    auto statement = Statement::prepare(connection, sql);
    if (!statement) return statement.failure();
    auto row = statement->step();
    if (!row) return row.failure();
    return *row ? statement->column_int(0) : 0;
}
}  // namespace

Result<nlohmann::json> healthcheck(AppDb& db) {
    auto access = db.lock();
    if (!access) return access.failure();
    const Connection& connection = access->connection();
    auto navigations = count_rows(connection, "SELECT COUNT(*) FROM navigations");
    if (!navigations) return navigations.failure();
    auto aircraft = count_rows(connection, "SELECT COUNT(*) FROM aircraft_profiles");
    if (!aircraft) return aircraft.failure();

    auto caches_query = Statement::prepare(
        connection,
        "SELECT namespace, COUNT(*), COALESCE(SUM(LENGTH(value_json)), 0) AS bytes FROM cache_entries "
        "GROUP BY namespace ORDER BY bytes DESC");
    if (!caches_query) return caches_query.failure();
    nlohmann::json caches = nlohmann::json::object();
    std::int64_t cache_bytes = 0;
    while (true) {
        auto row = caches_query->step();
        if (!row) return row.failure();
        if (!*row) break;
        const std::int64_t bytes = caches_query->column_int(2);
        caches[caches_query->column_text(0)] = {{"entries", caches_query->column_int(1)}, {"bytes", bytes}};
        cache_bytes += bytes;
    }
    return nlohmann::json{{"ok", true},
                          {"navigations", *navigations},
                          {"aircraftProfiles", *aircraft},
                          {"cacheBytes", cache_bytes},
                          {"caches", std::move(caches)}};
}

}  // namespace ventrel_lib::persistence
