/*
 * Reads a limited batch of rows marked dirty from a synced table and turns them into items ready
 * to push. Each reader hands its SQL and a small builder to read_dirty, which owns the lock, the
 * row loop and the treatment of unreadable rows; the builder uses fill_common for the part held in
 * DirtyRow. Nothing here clears the flag: a row is eligible again on the next read until something
 * such as clear_dirty resets it.
 */
#include "persistence/sync_reads.hpp"

#include <functional>
#include <iostream>

#include "common/json_text.hpp"
#include "common/time_text.hpp"
#include "persistence/aircraft_columns.hpp"
#include "persistence/row_time.hpp"
#include "persistence/user_waypoint.hpp"

namespace ventrel_lib::persistence {

namespace {

// Parcourt les lignes modifiées ; `build` rend l'élément, ou un échec de document qui écarte la
// ligne (signalé) sans arrêter la lecture. Les fautes SQL, elles, arrêtent tout.
template <class Item>
Result<std::vector<Item>> read_dirty(AppDb& db, const char* sql, std::int64_t limit, const char* table,
                                     const std::function<Result<Item>(const Statement&, std::int64_t)>& build) {
    // The access object stays in scope until the return, so the lock covers the preparation, the
    // row loop and the builders. Keep builders short and local.
    auto access = db.lock();
    if (!access) return access.failure();
    // One clock reading serves the whole batch, so row_time_ms gets the same second argument for
    // each row.
    const std::int64_t read_at = now_ms();
    auto select = Statement::prepare(access->connection(), sql);
    if (!select) return select.failure();
    select->bind(1, limit);
    std::vector<Item> items;
    auto read = for_each_row(*select, [&](const Statement& row) {
        auto item = build(row, read_at);
        if (!item) {
            // The message takes the row's key from column 0, so a query passed to read_dirty must
            // select the key first.
            std::cerr << "[sync] document illisible écarté de la poussée (" << table << " « " << row.column_text(0)
                      << " »): " << item.error() << std::endl;
            return;
        }
        // LIMIT has already counted the rows set aside: with a limit of 50 and two unreadable
        // documents, the caller gets 48 items. A short batch therefore does not prove that no
        // dirty row is left.
        items.push_back(std::move(item).value());
    });
    if (!read) return read.failure();
    return items;
}

void fill_common(DirtyRow& row, std::string id, nlohmann::json doc, std::string updated_at, std::int64_t read_at) {
    row.id = std::move(id);
    row.doc = std::move(doc);
    // The time must be computed before the text is moved on the next line; in the other order
    // row_time_ms would read a moved-from string.
    row.updated_at_ms = row_time_ms(updated_at, read_at);
    row.updated_at = std::move(updated_at);
}

}  // namespace

// Takes the lowest `updated_at` first, so what the limit cuts off is the later end. The name, date
// and sort order come from their own columns and travel beside the parsed document, not inside it.
Result<std::vector<DirtyNavigation>> read_dirty_navigations(AppDb& db, std::int64_t limit) {
    return read_dirty<DirtyNavigation>(
        db,
        "SELECT id, name, nav_date, sort_order, data_json, updated_at FROM navigations WHERE dirty = 1 "
        "ORDER BY updated_at ASC LIMIT ?1",
        limit, "navigations", [](const Statement& s, std::int64_t read_at) -> Result<DirtyNavigation> {
            auto doc = parse_json_text(s.column_text(4));
            if (!doc) return doc.failure();
            DirtyNavigation item;
            fill_common(item, s.column_text(0), std::move(doc).value(), s.column_text(5), read_at);
            item.name = s.column_text(1);
            item.nav_date = s.column_text(2);
            item.sort_order = s.column_int(3);
            return item;
        });
}

Result<std::vector<DirtyDocument>> read_dirty_aircraft(AppDb& db, std::int64_t limit) {
    return read_dirty<DirtyDocument>(
        db,
        "SELECT id, name, ground_speed_kt, climb_rate_fpm, descent_rate_fpm, fuel_burn_lph, fuel_capacity_l, "
        "tick_interval_min, created_at, updated_at, data_json FROM aircraft_profiles WHERE dirty = 1 "
        "ORDER BY updated_at ASC LIMIT ?1",
        limit, "aircraft_profiles", [](const Statement& s, std::int64_t read_at) -> Result<DirtyDocument> {
            // Filled by position: the first ten selected columns must keep the order of the
            // AircraftColumns members. The eleventh, data_json at index 10, stays outside and goes
            // to aircraft_row_to_json as text.
            AircraftColumns columns{s.column_text(0),   s.column_text(1),   s.column_double(2), s.column_double(3),
                                    s.column_double(4), s.column_double(5), s.column_double(6), s.column_int(7),
                                    s.column_text(8),   s.column_text(9)};
            DirtyDocument item;
            item.name = columns.name;
            // The id and the timestamp are copied on purpose of safety in ordering: C++ does not
            // fix the order in which arguments are evaluated, so moving them out of `columns`
            // could empty them before aircraft_row_to_json reads it.
            fill_common(item, columns.id, aircraft_row_to_json(columns, s.column_text(10)), columns.updated_at, read_at);
            return item;
        });
}

Result<std::vector<DirtyDocument>> read_dirty_user_waypoints(AppDb& db, std::int64_t limit) {
    return read_dirty<DirtyDocument>(
        db,
        "SELECT id, name, lat, lng, note, created_at, updated_at FROM user_waypoints WHERE dirty = 1 "
        "ORDER BY updated_at ASC LIMIT ?1",
        limit, "user_waypoints", [](const Statement& s, std::int64_t read_at) -> Result<DirtyDocument> {
            const UserWaypoint waypoint{s.column_text(0),   s.column_text(1), s.column_double(2), s.column_double(3),
                                        s.column_text(4),   s.column_text(5), s.column_text(6)};
            DirtyDocument item;
            item.name = waypoint.name;
            // The conversion to plain json drops the record order, since that type sorts object
            // keys: id, name, lat… becomes createdAt, id, lat, lng, name, note, updatedAt.
            fill_common(item, waypoint.id, nlohmann::json(write_user_waypoint(waypoint)), waypoint.updated_at, read_at);
            return item;
        });
}

Result<std::vector<DirtyFlightTrack>> read_dirty_flight_tracks(AppDb& db, std::int64_t limit) {
    return read_dirty<DirtyFlightTrack>(
        db,
        "SELECT id, name, started_at_ms, data_json, updated_at FROM flight_tracks WHERE dirty = 1 "
        "ORDER BY updated_at ASC LIMIT ?1",
        limit, "flight_tracks", [](const Statement& s, std::int64_t read_at) -> Result<DirtyFlightTrack> {
            auto doc = parse_json_text(s.column_text(3));
            if (!doc) return doc.failure();
            DirtyFlightTrack item;
            fill_common(item, s.column_text(0), std::move(doc).value(), s.column_text(4), read_at);
            item.name = s.column_text(1);
            item.started_at_ms = s.column_int(2);
            return item;
        });
}

// Unlike the other readers this query has no ORDER BY, so when more settings are dirty than the
// limit allows, SQLite is free to choose which ones come first. The setting's key fills `id`,
// which pushed() passes on as the key that clear_dirty matches against the `key` column.
Result<std::vector<DirtySetting>> read_dirty_settings(AppDb& db, std::int64_t limit) {
    return read_dirty<DirtySetting>(
        db, "SELECT key, value_json, updated_at FROM settings WHERE dirty = 1 LIMIT ?1", limit, "settings",
        [](const Statement& s, std::int64_t read_at) -> Result<DirtySetting> {
            auto value = parse_json_text(s.column_text(1));
            if (!value) return value.failure();
            DirtySetting item;
            fill_common(item, s.column_text(0), std::move(value).value(), s.column_text(2), read_at);
            return item;
        });
}

}  // namespace ventrel_lib::persistence
