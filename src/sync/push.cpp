/*
 * Sends local changes to the backend, then settles the local store with its answer. push reads one
 * PushBatch, turns it into the arguments of the sync:push mutation, and hands that same batch to
 * settle_push with the answer. Flags and tombstones are cleared from what was sent, not from a new
 * read, so a change made during the call stays pending. Store work goes through run_blocking, and
 * the report changes only once settling has succeeded.
 */
#include "sync/push.hpp"

#include "sync/pending_changes.hpp"
#include "sync/remote_items.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib::sync {

namespace {

using nlohmann::json;
using persistence::PushedRow;
using persistence::SyncedTable;

template <class Rows>
std::vector<PushedRow> pushed_rows(const Rows& rows) {
    std::vector<PushedRow> pushed;
    pushed.reserve(rows.size());
    for (const auto& row : rows) pushed.push_back(row.pushed());
    return pushed;
}

template <class Rows, class Build>
json list_of(const Rows& rows, Build build) {
    // An explicit array, since a default json is null: an empty table goes out as [] and not as
    // null.
    json list = json::array();
    for (const auto& row : rows) list.push_back(build(row));
    return list;
}

// A push carries at most one settings item: the first row, in read order, that setting_push_item
// accepts.
std::optional<json> prefs_item(const std::vector<persistence::DirtySetting>& settings) {
    for (const auto& setting : settings) {
        if (auto item = setting_push_item(setting.id, setting.doc, setting.updated_at_ms)) return item;
    }
    return std::nullopt;
}

// Table locale et clé de la ligne que désigne le gagnant d'un conflit.
struct ConflictTarget {
    SyncedTable table;
    std::string key;
    // Empty for settings, in which case yield_sent_version looks for no tombstone.
    std::optional<std::string> entity;  // mot des pierres tombales
};

// Finds the local row a conflict entry concerns: entity "track" with a winner whose trackId is
// "t1" gives FlightTracks, key t1, entity track. An entry with a missing member, a wrong type or
// an unknown entity gives nothing; settle_push then skips the yield step but still calls
// apply_conflict.
std::optional<ConflictTarget> conflict_target(const json& conflict) {
    if (!conflict.is_object()) return std::nullopt;
    const auto entity = conflict.find("entity");
    const auto winner = conflict.find("winner");
    if (entity == conflict.end() || !entity->is_string() || winner == conflict.end() || !winner->is_object()) {
        return std::nullopt;
    }
    struct Kind {
        const char* entity;
        const char* id_member;
        SyncedTable table;
    };
    static constexpr Kind KINDS[] = {{"navigation", "navId", SyncedTable::Navigations},
                                     {"aircraft", "profileId", SyncedTable::AircraftProfiles},
                                     {"waypoint", "waypointId", SyncedTable::UserWaypoints},
                                     {"track", "trackId", SyncedTable::FlightTracks}};
    // Relies on the is_string check above, because get_ref throws on another type. The reference
    // points into conflict; the returned target holds its own copy.
    const std::string& word = entity->get_ref<const std::string&>();
    if (word == "setting") return ConflictTarget{SyncedTable::Settings, "prefs", std::nullopt};
    for (const auto& kind : KINDS) {
        if (word != kind.entity) continue;
        const auto id = winner->find(kind.id_member);
        if (id == winner->end() || !id->is_string()) return std::nullopt;
        return ConflictTarget{kind.table, id->get<std::string>(), word};
    }
    return std::nullopt;
}

// Linear search by id. Empty when the batch held no such document, for example when the item went
// out as a deletion.
template <class Rows>
std::optional<PushedRow> sent_row(const Rows& rows, const std::string& key) {
    for (const auto& row : rows)
        if (row.id == key) return row.pushed();
    return std::nullopt;
}

std::optional<PushedRow> sent_row(const PushBatch& batch, const ConflictTarget& target) {
    switch (target.table) {
        case SyncedTable::Navigations: return sent_row(batch.navigations, target.key);
        case SyncedTable::AircraftProfiles: return sent_row(batch.aircraft, target.key);
        case SyncedTable::UserWaypoints: return sent_row(batch.waypoints, target.key);
        case SyncedTable::FlightTracks: return sent_row(batch.tracks, target.key);
        case SyncedTable::Settings: return sent_row(batch.settings, target.key);
    }
    return std::nullopt;
}

// Le serveur a tranché contre la version envoyée : elle cède sa place au gagnant, quel que soit
// son horodatage, sinon les deux côtés divergeraient sans plus rien à pousser. Une version écrite
// ici pendant la poussée (autre `updated_at`) garde son drapeau et la règle ordinaire.
Status yield_sent_version(persistence::AppDb& db, const PushBatch& batch, const ConflictTarget& target) {
    if (auto row = sent_row(batch, target)) {
        if (Status cleared = persistence::clear_dirty(db, target.table, {*row}); !cleared) return cleared;
    }
    if (!target.entity) return success();
    for (const auto& tombstone : batch.tombstones) {
        // The id alone is not enough, since the tombstones of all entities share this list.
        if (tombstone.entity == *target.entity && tombstone.entity_id == target.key) {
            return persistence::delete_tombstones(db, {tombstone});
        }
    }
    return success();
}

}  // namespace

// A batch holding only tombstones is not empty: deletions have to be sent too.
bool PushBatch::empty() const {
    return navigations.empty() && aircraft.empty() && waypoints.empty() && tracks.empty() && settings.empty() &&
           tombstones.empty();
}

json PushBatch::arguments() const {
    json settings_list = json::array();
    if (auto item = prefs_item(settings)) settings_list.push_back(std::move(*item));
    // nlohmann::json makes an object from a brace list of pairs that start with a string. The six
    // keys are present even when their lists are empty.
    return {{"navigations", list_of(navigations, navigation_push_item)},
            {"aircraft", list_of(aircraft, aircraft_push_item)},
            {"waypoints", list_of(waypoints, waypoint_push_item)},
            {"tracks", list_of(tracks, track_push_item)},
            {"settings", std::move(settings_list)},
            {"deletions", list_of(tombstones, deletion_push_item)}};
}

// Deletions are left out because push reports them apart, and settings add at most 1: 3
// navigations, 1 aircraft and 2 settings rows, one of them usable, give 3 + 1 + 1 = 5.
std::uint64_t PushBatch::documents_sent() const {
    return navigations.size() + aircraft.size() + waypoints.size() + tracks.size() + (prefs_item(settings) ? 1 : 0);
}

json navigation_push_item(const persistence::DirtyNavigation& row) {
    return {{"navId", row.id},         {"name", row.name}, {"navDate", row.nav_date}, {"sortOrder", row.sort_order},
            {"doc", row.doc},          {"updatedAt", row.updated_at_ms}};
}

json aircraft_push_item(const persistence::DirtyDocument& row) {
    return {{"profileId", row.id}, {"name", row.name}, {"doc", row.doc}, {"updatedAt", row.updated_at_ms}};
}

json waypoint_push_item(const persistence::DirtyDocument& row) {
    return {{"waypointId", row.id}, {"name", row.name}, {"doc", row.doc}, {"updatedAt", row.updated_at_ms}};
}

json track_push_item(const persistence::DirtyFlightTrack& row) {
    return {{"trackId", row.id}, {"name", row.name},         {"startedAt", row.started_at_ms},
            {"doc", row.doc},    {"updatedAt", row.updated_at_ms}};
}

json deletion_push_item(const persistence::Tombstone& tombstone) {
    return {{"entity", tombstone.entity}, {"id", tombstone.entity_id}, {"deletedAt", tombstone.deleted_at_ms}};
}

// The first failing read abandons the whole batch, so nothing is sent from a partial view of the
// store; pending_count instead counts a failed read as 0.
Result<PushBatch> read_push_batch(persistence::AppDb& db) {
    PushBatch batch;
    auto navigations = persistence::read_dirty_navigations(db, PUSH_LIMIT_ROWS);
    if (!navigations) return navigations.failure();
    batch.navigations = std::move(navigations).value();
    auto aircraft = persistence::read_dirty_aircraft(db, PUSH_LIMIT_ROWS);
    if (!aircraft) return aircraft.failure();
    batch.aircraft = std::move(aircraft).value();
    auto waypoints = persistence::read_dirty_user_waypoints(db, PUSH_LIMIT_ROWS);
    if (!waypoints) return waypoints.failure();
    batch.waypoints = std::move(waypoints).value();
    // Tracks have their own cap of 5: out of 12 dirty ones, 5 leave with this push and 7 keep
    // their flag for later cycles.
    auto tracks = persistence::read_dirty_flight_tracks(db, PUSH_LIMIT_FLIGHT_TRACKS);
    if (!tracks) return tracks.failure();
    batch.tracks = std::move(tracks).value();
    auto settings = persistence::read_dirty_settings(db, PUSH_LIMIT_ROWS);
    if (!settings) return settings.failure();
    batch.settings = std::move(settings).value();
    auto tombstones = persistence::read_tombstones(db, PUSH_LIMIT_TOMBSTONES);
    if (!tombstones) return tombstones.failure();
    batch.tombstones = std::move(tombstones).value();
    return batch;
}

// Conflicts are handled first, then the flags and tombstones of the whole batch. The result counts
// the conflicts for which apply_conflict returned true. An answer without a conflicts array is
// treated as having none.
Result<std::uint64_t> settle_push(persistence::AppDb& db, const PushBatch& batch, const json& answer) {
    std::uint64_t applied = 0;
    const auto conflicts = answer.is_object() ? answer.find("conflicts") : answer.end();
    if (answer.is_object() && conflicts != answer.end() && conflicts->is_array()) {
        for (const auto& conflict : *conflicts) {
            if (const auto target = conflict_target(conflict)) {
                // Has to precede apply_conflict, so that the winner meets a row whose sent version
                // has already lost its flag.
                if (Status yielded = yield_sent_version(db, batch, *target); !yielded) return yielded.failure();
            }
            auto done = apply_conflict(db, conflict);
            if (!done) return done.failure();
            if (*done) ++applied;
        }
    }
    // Built and cleared after the conflicts: if one of them fails, the returns above leave these
    // rows flagged for another push. Rows already yielded to a winner appear here a second time.
    const std::pair<SyncedTable, std::vector<PushedRow>> cleared[] = {
        {SyncedTable::Navigations, pushed_rows(batch.navigations)},
        {SyncedTable::AircraftProfiles, pushed_rows(batch.aircraft)},
        {SyncedTable::UserWaypoints, pushed_rows(batch.waypoints)},
        {SyncedTable::FlightTracks, pushed_rows(batch.tracks)},
        {SyncedTable::Settings, pushed_rows(batch.settings)}};
    for (const auto& [table, rows] : cleared) {
        if (Status done = persistence::clear_dirty(db, table, rows); !done) return done.failure();
    }
    // Tombstones go last, so a failure above keeps the batch's remaining ones and their deletions
    // can be sent again.
    if (Status removed = persistence::delete_tombstones(db, batch.tombstones); !removed) return removed.failure();
    return applied;
}

account::AccountError server(std::string message) {
    return account::AccountError::make(account::CODE_SERVER, std::move(message));
}

namespace {

// Travail du magasin hors du fil de l'exécution asynchrone. Ces aides rendent la tâche du groupe
// bloquant elle-même : aucun temporaire dans l'expression de co_await (GCC 12 en détruit deux fois).
auto read_batch(const account::AccountStore& store) {
    return runtime::run_blocking([db = store.db] { return read_push_batch(*db); });
}

// The lambda holds batch and answer by reference, so the caller must keep both alive until the
// task ends. push does, by awaiting it while they are locals of its own coroutine frame.
auto settle(const account::AccountStore& store, const PushBatch& batch, const nlohmann::json& answer) {
    return runtime::run_blocking([db = store.db, &batch, &answer] { return settle_push(*db, batch, answer); });
}

}  // namespace

// Gives true when a batch was sent and settled, false when there was nothing to send and no call
// was made. The coroutine owns its store parameter, but report is a reference and must outlive the
// task.
runtime::Task<account::AccountResult<bool>> push(account::AccountStore store, SyncReport& report) {
    auto batch = co_await read_batch(store);
    if (!batch) co_return fail_with(server(batch.error()));
    if (batch->empty()) co_return false;
    std::string kind = "mutation";
    std::string path = "sync:push";
    json args = batch->arguments();
    auto answer = co_await account::call_backend_authed(store, std::move(kind), std::move(path), std::move(args));
    // Nothing has been settled locally at this point: flags and tombstones remain, so a later
    // cycle picks the same changes up again.
    if (!answer) co_return answer.failure();
    auto settled = co_await settle(store, *batch, *answer);
    if (!settled) co_return fail_with(server(settled.error()));
    report.pushed += batch->documents_sent();
    report.deletions_sent += batch->tombstones.size();
    report.conflicts += *settled;
    co_return true;
}

}  // namespace ventrel_lib::sync
