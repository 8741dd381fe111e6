/*
 * Keeps each flight as two JSON texts in one row, the full document and a summary without its
 * points, so listing flights never loads the points. Writes from a command go through
 * put_flight_track, which builds the row and passes it to upsert_flight_track inside a
 * transaction. Both reading functions share parsed_rows. Removal either records a tombstone or,
 * for an eviction, leaves none.
 */
#include "persistence/flight_track_store.hpp"

#include "common/json_text.hpp"
#include "common/time_text.hpp"
#include "persistence/json_fields.hpp"
#include "persistence/tombstones.hpp"
#include "persistence/transaction.hpp"

namespace ventrel_lib::persistence {

namespace {

// Parses the first column of each row into an array, which is empty when nothing matches. A null
// id means the SQL has no parameter to bind. A text that does not parse is reported as a failure,
// not skipped.
Result<nlohmann::json> parsed_rows(const Connection& connection, const char* sql, const std::string* id) {
    auto select = Statement::prepare(connection, sql);
    if (!select) return select.failure();
    if (id != nullptr) select->bind(1, *id);
    nlohmann::json values = nlohmann::json::array();
    auto read = for_each_row(*select, [&values](const Statement& row) -> Status {
        auto value = parse_json_text(row.column_text(0));
        if (!value) return value.failure();
        values.push_back(std::move(value).value());
        return success();
    });
    if (!read) return read.failure();
    return values;
}

}  // namespace

Status upsert_flight_track(const Connection& connection, const FlightTrackRow& row) {
    // Works on a copy, because the row only refers to the caller's document and that one must stay
    // unchanged.
    nlohmann::json document = row.document;
    nlohmann::json summary = nlohmann::json::object();
    if (document.is_object()) {
        // The row's values replace those in the document, so the JSON and the columns agree. For
        // example, a document without a name receives the text of row.name. A document that is not
        // an object is stored unchanged, with {} as its summary.
        document["id"] = row.id;
        document["name"] = row.name;
        document["updatedAt"] = row.updated_at;
        summary = document;
        summary.erase("points");
    }
    auto data_text = to_json_text(document);
    if (!data_text) return data_text.failure();
    auto summary_text = to_json_text(summary);
    if (!summary_text) return summary_text.failure();
    // ?6 fills both dates on insertion; the conflict branch leaves created_at out, which preserves
    // the first one. The dirty flag is replaced too, so a row written with dirty false clears an
    // earlier mark.
    auto upsert = Statement::prepare(
        connection,
        "INSERT INTO flight_tracks (id, name, started_at_ms, summary_json, data_json, created_at, updated_at, dirty) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7) ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
        "started_at_ms = excluded.started_at_ms, summary_json = excluded.summary_json, data_json = excluded.data_json, "
        "updated_at = excluded.updated_at, dirty = excluded.dirty");
    if (!upsert) return upsert.failure();
    return upsert->bind(1, row.id)
        .bind(2, row.name)
        .bind(3, row.started_at_ms)
        .bind(4, *summary_text)
        .bind(5, *data_text)
        .bind(6, row.updated_at)
        .bind(7, std::int64_t{row.dirty ? 1 : 0})
        .run();
}

Status put_flight_track(AppDb& db, const nlohmann::json& track) {
    const auto id = non_empty_text_member(track, "id");
    // The id is checked before the lock and the transaction, so a track without one costs no
    // database work.
    if (!id) return fail(TRACK_WITHOUT_ID);
    const std::int64_t written_ms = now_ms();
    auto access = db.lock();
    if (!access) return access.failure();
    const Connection& connection = access->connection();
    // The row and the removal of its tombstone are committed together. Otherwise a flight saved
    // again under a deleted id could exist while still being marked as deleted. Any early return
    // below leaves without committing.
    auto transaction = Transaction::begin(connection);
    if (!transaction) return transaction.failure();
    // The row holds `track` by reference, so it must not outlive this call. Without a usable
    // startedAt, the write time serves as the departure.
    const FlightTrackRow row{*id, text_member(track, "name"), rounded_member(track, "startedAt").value_or(written_ms),
                             track, now_rfc3339(), true};
    if (auto written = upsert_flight_track(connection, row); !written) return written;
    if (auto forgotten = forget_tombstone(connection, SyncedTable::FlightTracks, *id); !forgotten) return forgotten;
    return transaction->commit();
}

Result<nlohmann::json> get_flight_tracks(AppDb& db) {
    auto access = db.lock();
    if (!access) return access.failure();
    return parsed_rows(access->connection(), "SELECT summary_json FROM flight_tracks ORDER BY started_at_ms DESC",
                       nullptr);
}

Result<nlohmann::json> get_flight_track(AppDb& db, const std::string& id) {
    auto access = db.lock();
    if (!access) return access.failure();
    auto rows = parsed_rows(access->connection(), "SELECT data_json FROM flight_tracks WHERE id = ?1", &id);
    if (!rows) return rows;
    // The upsert's conflict target requires id to be unique, so there is at most one row, and it
    // is moved out instead of copied.
    return rows->empty() ? nlohmann::json(nullptr) : std::move(rows->front());
}

// The tombstone recorded here is what put_flight_track forgets when the same id is saved again.
Status delete_flight_track(AppDb& db, const std::string& id) {
    auto access = db.lock();
    if (!access) return access.failure();
    return delete_with_tombstone(access->connection(), SyncedTable::FlightTracks, id);
}

// An id without a row also succeeds, since a DELETE that matches nothing is not an error.
Status evict_flight_track(AppDb& db, const std::string& id) {
    auto access = db.lock();
    if (!access) return access.failure();
    auto remove = Statement::prepare(access->connection(), "DELETE FROM flight_tracks WHERE id = ?1");
    if (!remove) return remove.failure();
    return remove->bind(1, id).run();
}

}  // namespace ventrel_lib::persistence
