/*
 * Stores, lists and deletes user waypoints. The local write path fills in missing times, then
 * saves the row and forgets its tombstone in one transaction, while deletion leaves a tombstone
 * for the synchronisation. The row writer is separate and takes the dirty mode as an argument, so
 * it can run inside a transaction opened elsewhere.
 */
#include "persistence/user_waypoint_store.hpp"

#include "common/time_text.hpp"
#include "common/white_space.hpp"
#include "persistence/json_fields.hpp"
#include "persistence/tombstones.hpp"
#include "persistence/transaction.hpp"

namespace ventrel_lib::persistence {

// The update list leaves out `created_at`: an existing row keeps its first creation time whatever
// the waypoint carries. Value 8 serves only a new row, and the appended clause handles an existing
// one. With KeepFlag, a new row gets 0 and an existing row keeps its flag.
Status upsert_user_waypoint_row(const Connection& connection, const UserWaypoint& waypoint, DirtyWrite dirty) {
    auto upsert = Statement::prepare(
        connection,
        std::string("INSERT INTO user_waypoints (id, name, lat, lng, note, created_at, updated_at, dirty) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
                    "lat = excluded.lat, lng = excluded.lng, note = excluded.note, updated_at = excluded.updated_at") +
            dirty_update_clause(dirty));
    if (!upsert) return upsert.failure();
    return upsert->bind(1, waypoint.id)
        .bind(2, waypoint.name)
        .bind(3, waypoint.lat)
        .bind(4, waypoint.lng)
        .bind(5, waypoint.note)
        .bind(6, waypoint.created_at)
        .bind(7, waypoint.updated_at)
        .bind(8, dirty_insert_value(dirty))
        .run();
}

Status put_user_waypoint(AppDb& db, UserWaypoint waypoint) {
    // Read once, so a waypoint with both times blank gets the same text in each. A time that is
    // not blank is kept as given.
    const std::string now = now_rfc3339();
    if (is_blank_text(waypoint.created_at)) waypoint.created_at = now;
    if (is_blank_text(waypoint.updated_at)) waypoint.updated_at = now;
    auto access = db.lock();
    if (!access) return access.failure();
    const Connection& connection = access->connection();
    auto transaction = Transaction::begin(connection);
    if (!transaction) return transaction.failure();
    if (auto written = upsert_user_waypoint_row(connection, waypoint, DirtyWrite::MarkDirty); !written) return written;
    // Must share the transaction with the row: a saved waypoint whose old tombstone remained could
    // be deleted elsewhere by it. A failure here also rolls the row back.
    if (auto forgotten = forget_tombstone(connection, SyncedTable::UserWaypoints, waypoint.id); !forgotten) {
        return forgotten;
    }
    return transaction->commit();
}

Result<nlohmann::ordered_json> get_user_waypoints(AppDb& db) {
    auto access = db.lock();
    if (!access) return access.failure();
    // NOCASE folds only ASCII letters, so "alpha" and "Alpha" compare equal but "É" and "é" do
    // not. The columns follow the order of the UserWaypoint members, which are filled by position
    // below.
    auto select = Statement::prepare(
        access->connection(),
        "SELECT id, name, lat, lng, note, created_at, updated_at FROM user_waypoints ORDER BY name COLLATE NOCASE ASC");
    if (!select) return select.failure();
    nlohmann::ordered_json waypoints = nlohmann::ordered_json::array();
    auto read = for_each_row(*select, [&waypoints](const Statement& row) {
        waypoints.push_back(write_user_waypoint({row.column_text(0), row.column_text(1), row.column_double(2),
                                                 row.column_double(3), row.column_text(4), row.column_text(5),
                                                 row.column_text(6)}));
    });
    if (!read) return read.failure();
    return waypoints;
}

Status delete_user_waypoint(AppDb& db, const std::string& id) {
    auto access = db.lock();
    if (!access) return access.failure();
    return delete_with_tombstone(access->connection(), SyncedTable::UserWaypoints, id);
}

}  // namespace ventrel_lib::persistence
