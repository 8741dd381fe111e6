/*
 * Deletes cache rows that exceed their family's age, count or size limit, then returns freed pages
 * to the system. prune_caches takes the store lock itself and covers the whole table, while
 * purge_namespace treats one family under a lock the caller already holds, which is how a cache
 * write calls it. The age step relies on the write floors kept by the store: writes lower them, a
 * purge recomputes them, and a family is read only when one of its rows may have expired.
 */
#include "persistence/cache_retention.hpp"

#include <chrono>
#include <limits>
#include <string>

#include "common/time_text.hpp"

namespace ventrel_lib::persistence {

// The pointer leads into CACHE_POLICIES itself, not to a copy: callers subtract the start of the
// array to find the matching write floor. An undeclared name gives nullptr.
const CachePolicy* find_cache_policy(std::string_view name) {
    for (const auto& policy : CACHE_POLICIES) {
        if (policy.name == name) return &policy;
    }
    return nullptr;
}

namespace {

constexpr const char* DELETE_OLDER_THAN =
    "DELETE FROM cache_entries WHERE namespace = ?1 AND updated_at_ms < ?2";
// Une lecture de la famille : l'heure de la plus vieille écriture, puis celle des lignes que
// l'âge garde (NULL quand aucune ne reste).
constexpr const char* WRITE_TIMES =
    "SELECT MIN(updated_at_ms), MIN(CASE WHEN updated_at_ms >= ?2 THEN updated_at_ms END) "
    "FROM cache_entries WHERE namespace = ?1";
// Keeps the ?2 most recently read rows, the later write winning a tie. With a limit of 3 and 5
// rows, the 2 least recently read go.
constexpr const char* DELETE_BEYOND_COUNT =
    "DELETE FROM cache_entries WHERE namespace = ?1 AND rowid NOT IN ("
    "SELECT rowid FROM cache_entries WHERE namespace = ?1 "
    "ORDER BY read_at_ms DESC, updated_at_ms DESC LIMIT ?2)";
// Adds up lengths from the most recently read row onward and deletes from the point where the
// total passes ?2. With a limit of 10 and lengths 6, 5, 1, the totals are 6, 11, 12: the last two
// rows go, even though the third would have fitted alone. The rowid settles ties so that the order
// is fixed.
constexpr const char* DELETE_BEYOND_SIZE =
    "DELETE FROM cache_entries WHERE rowid IN ("
    "SELECT rowid FROM (SELECT rowid, SUM(LENGTH(value_json)) OVER ("
    "ORDER BY read_at_ms DESC, updated_at_ms DESC, rowid "
    "ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) AS running_total "
    "FROM cache_entries WHERE namespace = ?1) WHERE running_total > ?2)";

// Instructions gardées par la connexion : la purge d'une écriture sur vingt ne recompile pas son SQL.
Result<std::uint64_t> delete_counted(const AppDb::Access& access, const char* sql, std::string_view name,
                                     std::int64_t bound) {
    auto statement = access.prepared(sql);
    if (!statement) return statement.failure();
    (*statement)->bind(1, name).bind(2, bound);
    if (auto done = (*statement)->run(); !done) return done.failure();
    return static_cast<std::uint64_t>(access.connection().changes());
}

// One placeholder per declared policy, bound from index 1 in the same order, so a family added to
// CACHE_POLICIES is kept without touching this SQL.
Result<std::uint64_t> delete_unknown_namespaces(const Connection& connection) {
    std::string sql = "DELETE FROM cache_entries WHERE namespace NOT IN (";
    for (std::size_t i = 0; i < CACHE_POLICIES.size(); ++i) sql += i == 0 ? "?" : ",?";
    sql += ")";
    auto statement = Statement::prepare(connection, sql);
    if (!statement) return statement.failure();
    int index = 1;
    for (const auto& policy : CACHE_POLICIES) statement->bind(index++, policy.name);
    if (auto done = statement->run(); !done) return done.failure();
    return static_cast<std::uint64_t>(connection.changes());
}

constexpr std::int64_t AUTO_VACUUM_INCREMENTAL = 2;

// The index comes from the policy's address, so the reference must designate an element of
// CACHE_POLICIES. A policy held elsewhere has no floor, and the age purge then runs its DELETE
// directly.
std::optional<std::int64_t>* write_floor_of(const AppDb::Access& access, const CachePolicy& policy) {
    const CachePolicy* first = CACHE_POLICIES.data();
    if (&policy < first || &policy >= first + CACHE_POLICIES.size()) return nullptr;
    return &access.cache_write_floors()[static_cast<std::size_t>(&policy - first)];
}

// Purge par âge. Le plancher des heures d'écriture dit quand aucune ligne n'a pu vieillir : rien à
// lire. Sinon une lecture dit s'il y a à supprimer, et retient le plancher des lignes gardées.
Result<std::uint64_t> delete_older_than(const AppDb::Access& access, const CachePolicy& policy,
                                        std::int64_t bound) {
    std::optional<std::int64_t>* floor = write_floor_of(access, policy);
    if (floor == nullptr) return delete_counted(access, DELETE_OLDER_THAN, policy.name, bound);
    // The DELETE takes only rows strictly older than the bound, so a floor equal to it already
    // proves there is nothing to remove.
    if (*floor && **floor >= bound) return 0;
    bool expired = false;
    // Stays at the maximum when no row survives, which makes later purges return at once until a
    // write lowers the floor.
    std::int64_t kept_floor = std::numeric_limits<std::int64_t>::max();
    {
        auto times = access.prepared(WRITE_TIMES);
        if (!times) return times.failure();
        (*times)->bind(1, policy.name).bind(2, bound);
        auto row = (*times)->step();
        if (!row) return row.failure();
        if (*row) {
            // MIN over an empty family is NULL, hence the null test before the comparison.
            expired = !(*times)->column_is_null(0) && (*times)->column_int(0) < bound;
            if (!(*times)->column_is_null(1)) kept_floor = (*times)->column_int(1);
        }
    }
    std::uint64_t removed = 0;
    if (expired) {
        auto count = delete_counted(access, DELETE_OLDER_THAN, policy.name, bound);
        // A failed deletion returns before the floor is replaced, so the next purge does not skip
        // rows that are still there.
        if (!count) return count;
        removed = *count;
    }
    *floor = kept_floor;
    return removed;
}

}  // namespace

// Steps run in the order age, count, size, and each sees only what the previous ones left, so no
// row is counted twice. A limit without a value is skipped: "weather" goes through the count step
// alone.
Result<std::uint64_t> purge_namespace(const AppDb::Access& access, const CachePolicy& policy, std::int64_t now_ms) {
    std::uint64_t removed = 0;
    const struct {
        const std::optional<std::int64_t>& limit;
        const char* sql;
        bool is_age;
    } steps[] = {
        {policy.max_age_ms, DELETE_OLDER_THAN, true},
        {policy.max_entries, DELETE_BEYOND_COUNT, false},
        {policy.max_bytes, DELETE_BEYOND_SIZE, false},
    };
    for (const auto& step : steps) {
        if (!step.limit) continue;
        // An age becomes a cut-off time: with 72 hours (259,200,000 ms) and now_ms at
        // 1,000,000,000, rows written before 740,800,000 go. Count and size are passed unchanged.
        const std::int64_t bound = step.is_age ? now_ms - *step.limit : *step.limit;
        auto count = step.is_age ? delete_older_than(access, policy, bound)
                                 : delete_counted(access, step.sql, policy.name, bound);
        if (!count) return count;
        removed += *count;
    }
    return removed;
}

Result<std::uint64_t> prune_caches(AppDb& db) {
    auto access = db.lock();
    if (!access) return access.failure();
    const Connection& connection = access->connection();
    const std::int64_t now = now_ms();

    auto removed = delete_unknown_namespaces(connection);
    if (!removed) return removed;
    std::uint64_t total = *removed;
    for (const auto& policy : CACHE_POLICIES) {
        auto purged = purge_namespace(*access, policy, now);
        if (!purged) return purged;
        total += *purged;
    }

    auto mode = query_integer(connection, "PRAGMA auto_vacuum");
    if (!mode) return mode.failure();
    // On an existing SQLite database the switch to incremental mode takes effect only through a
    // VACUUM, so the two go together. VACUUM refuses to run inside a transaction: none may be open
    // here. Later runs find the mode set and take the lighter branch.
    if (*mode != AUTO_VACUUM_INCREMENTAL) {
        if (auto rebuilt = connection.execute_batch("PRAGMA auto_vacuum = INCREMENTAL; VACUUM;"); !rebuilt) {
            return rebuilt.failure();
        }
    } else if (total > 0) {
        // Rendre les pages libres au système ; un échec ici ne change rien aux données.
        (void)connection.execute_batch("PRAGMA incremental_vacuum;");
    }
    return total;
}

}  // namespace ventrel_lib::persistence
