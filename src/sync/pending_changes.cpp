/*
 * Estimates how much local work the next pushes still have to carry, by adding up dirty rows,
 * tombstones and the settings that yield a push item. The sync cycle reads it after an exchange,
 * sync_status without one.
 */
#include "sync/pending_changes.hpp"

#include "persistence/sync_reads.hpp"
#include "persistence/tombstones.hpp"
#include "sync/remote_items.hpp"

namespace ventrel_lib::sync {

namespace {
template <class Items>
std::uint64_t size_or_zero(const Result<Items>& items) {
    return items ? static_cast<std::uint64_t>(items->size()) : 0;
}
}  // namespace

std::uint64_t pending_count(persistence::AppDb& db) {
    using persistence::SyncedTable;
    // A capped read also caps its share of the count: 450 dirty navigations add 200.
    std::uint64_t pending = size_or_zero(persistence::read_dirty_navigations(db, PUSH_LIMIT_ROWS)) +
                            size_or_zero(persistence::read_dirty_aircraft(db, PUSH_LIMIT_ROWS)) +
                            persistence::count_dirty(db, SyncedTable::UserWaypoints).value_or(0) +
                            persistence::count_dirty(db, SyncedTable::FlightTracks).value_or(0) +
                            size_or_zero(persistence::read_tombstones(db, PUSH_LIMIT_TOMBSTONES));
    if (auto settings = persistence::read_dirty_settings(db, PUSH_LIMIT_ROWS)) {
        for (const auto& setting : *settings) {
            // A dirty setting that gives no item is never sent, so it does not count as pending.
            if (setting_push_item(setting.id, setting.doc, setting.updated_at_ms)) ++pending;
        }
    }
    return pending;
}

}  // namespace ventrel_lib::sync
