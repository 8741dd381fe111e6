/*
 * Writes, lists and deletes aircraft profiles in the local database. Each profile is stored twice
 * in its row: as columns, used for sorting and as a fallback, and as the full JSON text, preferred
 * when reading back. The public operations take the database lock themselves, while the row upsert
 * runs on a connection its caller has already locked. Writes and deletes also keep the tombstones
 * in step with the rows.
 */
#include "persistence/aircraft_store.hpp"

#include "common/json_text.hpp"
#include "common/time_text.hpp"
#include "common/white_space.hpp"
#include "persistence/aircraft_columns.hpp"
#include "persistence/json_fields.hpp"
#include "persistence/tombstones.hpp"
#include "persistence/transaction.hpp"

namespace ventrel_lib::persistence {

// The dirty flag travels by two routes: parameter 12 sets it on a fresh insert, and the clause
// appended to the SQL decides what happens to it on conflict. Changing one without the other would
// make new and existing rows behave differently.
Status upsert_aircraft_row(const Connection& connection, const AircraftColumns& columns, const std::string& data_json,
                           DirtyWrite dirty) {
    auto upsert = Statement::prepare(
        connection,
        std::string("INSERT INTO aircraft_profiles (id, name, ground_speed_kt, climb_rate_fpm, descent_rate_fpm, "
                    "fuel_burn_lph, fuel_capacity_l, tick_interval_min, data_json, created_at, updated_at, dirty) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) ON CONFLICT(id) DO UPDATE SET "
                    "name = excluded.name, ground_speed_kt = excluded.ground_speed_kt, "
                    "climb_rate_fpm = excluded.climb_rate_fpm, descent_rate_fpm = excluded.descent_rate_fpm, "
                    "fuel_burn_lph = excluded.fuel_burn_lph, fuel_capacity_l = excluded.fuel_capacity_l, "
                    "tick_interval_min = excluded.tick_interval_min, data_json = excluded.data_json, "
                    "updated_at = excluded.updated_at") +
            dirty_update_clause(dirty));
    if (!upsert) return upsert.failure();
    // Positions follow the column list of the INSERT, so adding a column means renumbering here
    // and extending the SET list as well.
    return upsert->bind(1, columns.id)
        .bind(2, columns.name)
        .bind(3, columns.ground_speed_kt)
        .bind(4, columns.climb_rate_fpm)
        .bind(5, columns.descent_rate_fpm)
        .bind(6, columns.fuel_burn_lph)
        .bind(7, columns.fuel_capacity_l)
        .bind(8, columns.tick_interval_min)
        .bind(9, data_json)
        .bind(10, columns.created_at)
        .bind(11, columns.updated_at)
        .bind(12, dirty_insert_value(dirty))
        .run();
}

// Validates and serialises before opening the transaction, so a rejected profile never reaches the
// table. The upsert and the tombstone removal then commit together, or an early return skips the
// commit.
Status put_aircraft_profile(AppDb& db, const nlohmann::json& profile, std::optional<bool> mark_dirty) {
    auto access = db.lock();
    if (!access) return access.failure();
    // The empty fallback makes a missing id come out blank, which the next check refuses.
    AircraftColumns columns = aircraft_columns_from_json(profile, "");
    if (is_blank_text(columns.id)) return fail(AIRCRAFT_WITHOUT_ID);
    // Read once, so a profile with neither date gets the same value in both columns.
    const std::string now = now_rfc3339();
    if (is_blank_text(columns.created_at)) columns.created_at = now;
    if (is_blank_text(columns.updated_at)) columns.updated_at = now;
    // Serialises the profile as received: dates filled in above go to the columns only, not into
    // the stored text.
    auto text = to_json_text(profile);
    if (!text) return text.failure();

    const Connection& connection = access->connection();
    auto transaction = Transaction::begin(connection);
    if (!transaction) return transaction.failure();
    if (auto written = upsert_aircraft_row(connection, columns, *text,
                                           mark_dirty.value_or(true) ? DirtyWrite::MarkDirty : DirtyWrite::KeepFlag);
        !written) {
        return written;
    }
    // Without this, an id deleted earlier and now saved again would have both a live row and a
    // tombstone.
    if (auto forgotten = forget_tombstone(connection, SyncedTable::AircraftProfiles, columns.id); !forgotten) {
        return forgotten;
    }
    return transaction->commit();
}

Result<nlohmann::json> get_aircraft_profiles(AppDb& db) {
    auto access = db.lock();
    if (!access) return access.failure();
    // The column_* indices below follow this list; data_json comes last, at index 10.
    auto select = Statement::prepare(
        access->connection(),
        "SELECT id, name, ground_speed_kt, climb_rate_fpm, descent_rate_fpm, fuel_burn_lph, fuel_capacity_l, "
        "tick_interval_min, created_at, updated_at, data_json FROM aircraft_profiles ORDER BY name COLLATE NOCASE ASC");
    if (!select) return select.failure();
    // Starts as an explicit array so that an empty table gives [] rather than null.
    nlohmann::json profiles = nlohmann::json::array();
    auto read = for_each_row(*select, [&profiles](const Statement& row) {
        AircraftColumns columns;
        columns.id = row.column_text(0);
        columns.name = row.column_text(1);
        columns.ground_speed_kt = row.column_double(2);
        columns.climb_rate_fpm = row.column_double(3);
        columns.descent_rate_fpm = row.column_double(4);
        columns.fuel_burn_lph = row.column_double(5);
        columns.fuel_capacity_l = row.column_double(6);
        columns.tick_interval_min = row.column_int(7);
        columns.created_at = row.column_text(8);
        columns.updated_at = row.column_text(9);
        // A row whose text cannot be used still appears, rebuilt from its columns, instead of
        // failing the whole list.
        profiles.push_back(aircraft_row_to_json(columns, row.column_text(10)));
    });
    if (!read) return read.failure();
    return profiles;
}

// Holds the lock for the whole call; removing the row and recording the tombstone are both left to
// delete_with_tombstone.
Status delete_aircraft_profile(AppDb& db, const std::string& id) {
    auto access = db.lock();
    if (!access) return access.failure();
    return delete_with_tombstone(access->connection(), SyncedTable::AircraftProfiles, id);
}

}  // namespace ventrel_lib::persistence
