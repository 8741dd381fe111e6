/*
 * Records local deletions as tombstones, lists and removes them, and counts or clears the dirty
 * flags of synced tables. Functions that take a Connection run under the caller's lock, while
 * those that take an AppDb lock it themselves. A deletion goes through delete_with_tombstone,
 * stays visible to read_tombstones, and leaves the list through delete_tombstones or
 * forget_tombstone.
 */
#include "persistence/tombstones.hpp"

#include <string>

#include "common/time_text.hpp"
#include "persistence/transaction.hpp"

namespace ventrel_lib::persistence {

namespace {

// Table names cannot be bound as SQL parameters, so the name is spliced into the text. It comes
// from the fixed array behind table_name, and the values themselves are still bound.
std::string statement_on(SyncedTable table, std::string_view before, std::string_view after) {
    return std::string(before) + std::string(table_name(table)) + std::string(after);
}

}  // namespace

Status write_tombstone(const Connection& connection, std::string_view entity, std::string_view entity_id,
                       std::int64_t deleted_at_ms) {
    // One tombstone exists per entity and id: deleting the same id again replaces the time with
    // the new one.
    auto upsert = Statement::prepare(
        connection,
        "INSERT INTO sync_tombstones (entity, entity_id, deleted_at_ms) VALUES (?1, ?2, ?3) "
        "ON CONFLICT(entity, entity_id) DO UPDATE SET deleted_at_ms = excluded.deleted_at_ms");
    if (!upsert) return upsert.failure();
    return upsert->bind(1, entity).bind(2, entity_id).bind(3, deleted_at_ms).run();
}

Status forget_tombstone(const Connection& connection, SyncedTable table, std::string_view id) {
    const auto entity = entity_word(table);
    // Settings have no entity word, so there is nothing to forget and the call succeeds.
    if (!entity) return success();
    auto remove = Statement::prepare(connection, "DELETE FROM sync_tombstones WHERE entity = ?1 AND entity_id = ?2");
    if (!remove) return remove.failure();
    return remove->bind(1, *entity).bind(2, id).run();
}

Status delete_with_tombstone(const Connection& connection, SyncedTable table, const std::string& id) {
    const auto entity = entity_word(table);
    // Refused before any write, since the deletion could not be announced. It also justifies the
    // fixed `id` column below: the tables that have an entity word all use it as key.
    if (!entity) return fail("suppression impossible: " + std::string(table_name(table)) + " n'a pas de pierre tombale");
    // SQLite does not nest BEGIN, so the caller must not already have a transaction open on this
    // connection. Each early return below destroys the transaction uncommitted, which rolls the
    // deletion back.
    auto transaction = Transaction::begin(connection);
    if (!transaction) return transaction.failure();
    auto remove = Statement::prepare(connection, statement_on(table, "DELETE FROM ", " WHERE id = ?1"));
    if (!remove) return remove.failure();
    if (auto removed = remove->bind(1, id).run(); !removed) return removed;
    if (auto recorded = write_tombstone(connection, *entity, id, now_ms()); !recorded) return recorded;
    return transaction->commit();
}

Result<std::vector<Tombstone>> read_tombstones(AppDb& db, std::int64_t limit) {
    auto access = db.lock();
    if (!access) return access.failure();
    auto select = Statement::prepare(
        access->connection(),
        "SELECT entity, entity_id, deleted_at_ms FROM sync_tombstones ORDER BY deleted_at_ms ASC LIMIT ?1");
    if (!select) return select.failure();
    select->bind(1, limit);
    std::vector<Tombstone> tombstones;
    auto read = for_each_row(*select, [&tombstones](const Statement& row) {
        tombstones.push_back({row.column_text(0), row.column_text(1), row.column_int(2)});
    });
    if (!read) return read.failure();
    return tombstones;
}

Status delete_tombstones(AppDb& db, const std::vector<Tombstone>& tombstones) {
    if (tombstones.empty()) return success();
    auto access = db.lock();
    if (!access) return access.failure();
    // No transaction surrounds the loop: if the third deletion fails, the first two remain done
    // when the caller holds no transaction on this connection. Running the same list again is
    // harmless, as a missing row simply matches nothing.
    for (const auto& tombstone : tombstones) {
        auto remove = Statement::prepare(access->connection(),
                                         "DELETE FROM sync_tombstones WHERE entity = ?1 AND entity_id = ?2");
        if (!remove) return remove.failure();
        if (auto removed = remove->bind(1, tombstone.entity).bind(2, tombstone.entity_id).run(); !removed) {
            return removed;
        }
    }
    return success();
}

Result<std::uint64_t> count_dirty(AppDb& db, SyncedTable table) {
    auto access = db.lock();
    if (!access) return access.failure();
    auto count = query_integer(access->connection(), statement_on(table, "SELECT COUNT(*) FROM ", " WHERE dirty = 1"));
    if (!count) return count.failure();
    // The negative case is clamped before the cast, which would otherwise turn -1 into a huge
    // unsigned number.
    return static_cast<std::uint64_t>(*count < 0 ? 0 : *count);
}

Status clear_dirty(AppDb& db, SyncedTable table, const std::vector<PushedRow>& rows) {
    if (rows.empty()) return success();
    auto access = db.lock();
    if (!access) return access.failure();
    // For settings this gives "UPDATE settings SET dirty = 0 WHERE key = ?1 AND updated_at = ?2".
    // The timestamp is compared as the exact text read earlier, so it must not be reformatted on
    // the way.
    const std::string sql = statement_on(table, "UPDATE ", " SET dirty = 0 WHERE " + std::string(key_column(table)) +
                                                               " = ?1 AND updated_at = ?2");
    for (const auto& row : rows) {
        auto update = Statement::prepare(access->connection(), sql);
        if (!update) return update.failure();
        if (auto cleared = update->bind(1, row.key).bind(2, row.updated_at).run(); !cleared) return cleared;
    }
    return success();
}

}  // namespace ventrel_lib::persistence
