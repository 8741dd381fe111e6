/*
 * Applies versions and deletions received from elsewhere to the local tables, unless a later local
 * change stands in the way. Each store function prepares its values, then takes the lock, asks
 * local_row_wins, and writes the row as clean. Navigations, aircraft, waypoints and flight tracks
 * share one helper for that sequence; deletions and preferences spell it out themselves. A result
 * of false is a success meaning nothing was applied, while errors travel as failures.
 */
#include "persistence/remote_apply.hpp"

#include "common/json_text.hpp"
#include "common/time_text.hpp"
#include "common/white_space.hpp"
#include "persistence/aircraft_columns.hpp"
#include "persistence/aircraft_store.hpp"
#include "persistence/flight_track_store.hpp"
#include "persistence/json_fields.hpp"
#include "persistence/row_time.hpp"
#include "persistence/user_waypoint_store.hpp"

namespace ventrel_lib::persistence {

namespace {

// Tient le verrou de la décision à l'écriture : aucune écriture locale ne s'intercale.
template <class Write>
Result<bool> apply_unless_local_wins(AppDb& db, SyncedTable table, std::string_view key, std::int64_t remote_ms,
                                     Write write) {
    auto access = db.lock();
    if (!access) return access.failure();
    auto wins = local_row_wins(access->connection(), table, key, remote_ms);
    if (!wins) return wins.failure();
    if (*wins) return false;
    if (Status written = write(access->connection()); !written) return written.failure();
    return true;
}

}  // namespace

// Decides in two stages: an existing row settles the question alone, and the tombstone is looked
// up only when there is no row. A dirty row at 2000 wins against a remote 1500 but not against
// 2000; a clean row at 9000 loses to both.
Result<bool> local_row_wins(const Connection& connection, SyncedTable table, std::string_view key,
                            std::int64_t remote_ms) {
    // SQL parameters can stand for values but not for table or column names, so the names come
    // from the table enumeration and only the key is bound.
    auto select = Statement::prepare(connection, "SELECT updated_at, dirty FROM " + std::string(table_name(table)) +
                                                     " WHERE " + std::string(key_column(table)) + " = ?1");
    if (!select) return select.failure();
    select->bind(1, key);
    auto row = select->step();
    if (!row) return row.failure();
    // The dirty flag is tested first, so the date of a clean row is not even parsed. An unreadable
    // local date counts as now, which makes a modified row win unless the remote time is now or
    // later.
    if (*row) return select->column_int(1) != 0 && row_time_ms(select->column_text(0), now_ms()) > remote_ms;
    // Ligne supprimée ici plus tard que la version distante, pierre tombale pas encore poussée :
    // la suppression locale l'emporte, la version distante ne ressuscite pas la ligne.
    const auto entity = entity_word(table);
    // A table with no entity word has no tombstone to look up, so the remote version passes.
    if (!entity) return false;
    auto tombstone = Statement::prepare(
        connection, "SELECT deleted_at_ms FROM sync_tombstones WHERE entity = ?1 AND entity_id = ?2");
    if (!tombstone) return tombstone.failure();
    tombstone->bind(1, *entity).bind(2, key);
    auto deleted = tombstone->step();
    if (!deleted) return deleted.failure();
    return *deleted && tombstone->column_int(0) > remote_ms;
}

Result<bool> store_remote_navigation(AppDb& db, const RemoteNavigation& navigation) {
    // Text and date are converted before the lock is taken, so a value that cannot be converted
    // fails without touching the database.
    auto text = to_json_text(navigation.doc);
    if (!text) return text.failure();
    auto updated_at = iso_from_ms(navigation.updated_at_ms);
    if (!updated_at) return updated_at.failure();
    return apply_unless_local_wins(db, SyncedTable::Navigations, navigation.id, navigation.updated_at_ms,
                                   [&](const Connection& connection) -> Status {
        auto upsert = Statement::prepare(
            connection,
            "INSERT INTO navigations (id, name, nav_date, sort_order, data_json, updated_at, dirty) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0) ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
            "nav_date = excluded.nav_date, sort_order = excluded.sort_order, data_json = excluded.data_json, "
            "updated_at = excluded.updated_at, dirty = 0");
        if (!upsert) return upsert.failure();
        return upsert->bind(1, navigation.id)
            .bind(2, navigation.name)
            .bind(3, navigation.nav_date)
            .bind(4, navigation.sort_order)
            .bind(5, *text)
            .bind(6, *updated_at)
            .run();
    });
}

Result<bool> store_remote_aircraft(AppDb& db, const std::string& id, const nlohmann::json& doc, std::int64_t remote_ms) {
    AircraftColumns columns = aircraft_columns_from_json(doc, id);
    // The caller's id replaces whatever was extracted from the document, so the row written is the
    // one the local version was compared on.
    columns.id = id;
    auto text = to_json_text(doc);
    if (!text) return text.failure();
    if (is_blank_text(columns.updated_at)) {
        auto from_remote = iso_from_ms(remote_ms);
        if (!from_remote) return from_remote.failure();
        columns.updated_at = std::move(from_remote).value();
    }
    // Must follow the block above: the creation date borrows updated_at, which may itself have
    // just been filled. A document with both dates blank gets the remote time in both.
    if (is_blank_text(columns.created_at)) columns.created_at = columns.updated_at;
    return apply_unless_local_wins(db, SyncedTable::AircraftProfiles, id, remote_ms, [&](const Connection& connection) {
        return upsert_aircraft_row(connection, columns, *text, DirtyWrite::MarkClean);
    });
}

Result<bool> store_remote_user_waypoint(AppDb& db, const UserWaypoint& waypoint) {
    // Heure distante illisible : 0, la version locale modifiée l'emporte toujours.
    const std::int64_t remote_ms = row_time_ms(waypoint.updated_at, 0);
    return apply_unless_local_wins(db, SyncedTable::UserWaypoints, waypoint.id, remote_ms, [&](const Connection& connection) {
        return upsert_user_waypoint_row(connection, waypoint, DirtyWrite::MarkClean);
    });
}

Result<bool> store_remote_flight_track(AppDb& db, const RemoteFlightTrack& track) {
    auto updated_at = iso_from_ms(track.updated_at_ms);
    if (!updated_at) return updated_at.failure();
    return apply_unless_local_wins(db, SyncedTable::FlightTracks, track.id, track.updated_at_ms, [&](const Connection& connection) {
        return upsert_flight_track(connection, {track.id, track.name, track.started_at_ms, track.doc, *updated_at, false});
    });
}

Result<bool> apply_remote_delete(AppDb& db, std::string_view entity, const std::string& id, std::int64_t remote_ms) {
    // An unknown entity word gives false before any lock is taken.
    const auto table = table_of_entity(entity);
    if (!table) return false;
    auto access = db.lock();
    if (!access) return access.failure();
    auto wins = local_row_wins(access->connection(), *table, id, remote_ms);
    if (!wins) return wins.failure();
    if (*wins) return false;
    auto remove = Statement::prepare(access->connection(), "DELETE FROM " + std::string(table_name(*table)) + " WHERE id = ?1");
    if (!remove) return remove.failure();
    if (auto removed = remove->bind(1, id).run(); !removed) return removed.failure();
    // The count describes the latest write on the connection, so it is read while the lock is
    // still held. Deleting an id that has no row gives false.
    return access->connection().changes() > 0;
}

nlohmann::json shared_prefs(const nlohmann::json& value) {
    nlohmann::json shared = nlohmann::json::object();
    if (!value.is_object()) return shared;
    // A key missing from the value stays missing, while one present with null is copied as null.
    for (const auto key : SHARED_PREFERENCE_KEYS) {
        if (auto found = value.find(std::string(key)); found != value.end()) shared[std::string(key)] = *found;
    }
    return shared;
}

Result<bool> store_remote_prefs(AppDb& db, const nlohmann::json& shared, std::int64_t remote_ms) {
    if (!shared.is_object()) return false;
    auto updated_at = iso_from_ms(remote_ms);
    if (!updated_at) return updated_at.failure();
    // The lock covers the check, the read, the merge and the write, so a local change cannot slip
    // in between and be overwritten by the merged text.
    auto access = db.lock();
    if (!access) return access.failure();
    const Connection& connection = access->connection();
    auto wins = local_row_wins(connection, SyncedTable::Settings, "prefs", remote_ms);
    if (!wins) return wins.failure();
    if (*wins) return false;

    auto select = Statement::prepare(connection, "SELECT value_json FROM settings WHERE key = 'prefs'");
    if (!select) return select.failure();
    auto row = select->step();
    if (!row) return row.failure();
    nlohmann::json local = nlohmann::json::object();
    if (*row) {
        auto parsed = parse_json_text(select->column_text(0));
        if (!parsed) return parsed.failure();
        // A stored value that is not an object cannot be merged into: the row is left as it is and
        // the result is false.
        if (!parsed->is_object()) return false;
        local = std::move(parsed).value();
    }
    // Local language fr and vacAutoDisplay true, merged with a received language en, give en and
    // true. Nested values are replaced whole, not merged.
    for (const auto& [key, value] : shared.items()) local[key] = value;
    auto text = to_json_text(local);
    if (!text) return text.failure();
    auto upsert = Statement::prepare(
        connection,
        "INSERT INTO settings (key, value_json, updated_at, dirty) VALUES ('prefs', ?1, ?2, 0) ON CONFLICT(key) "
        "DO UPDATE SET value_json = excluded.value_json, updated_at = excluded.updated_at, dirty = 0");
    if (!upsert) return upsert.failure();
    if (auto written = upsert->bind(1, *text).bind(2, *updated_at).run(); !written) return written.failure();
    return true;
}

}  // namespace ventrel_lib::persistence
