/*
 * Stores each navigation as a whole JSON document beside a few members copied into columns. Every
 * operation first takes the database lock. The single write and the full replacement both open a
 * transaction and go through one row writer, which also drops the tombstone of the id it writes.
 * Deleted ids, and those that vanish in a replacement, get their tombstone from the tombstone
 * functions.
 */
#include "persistence/navigation_store.hpp"

#include <limits>
#include <set>
#include <string>

#include "common/json_text.hpp"
#include "common/time_text.hpp"
#include "persistence/json_fields.hpp"
#include "persistence/tombstones.hpp"
#include "persistence/transaction.hpp"

namespace ventrel_lib::persistence {

namespace {

constexpr const char* NAVIGATION_ENTITY = "navigation";

// « sortOrder » : un entier JSON qui tient sur 64 bits signés, sinon 0.
std::int64_t sort_order_of(const nlohmann::json& navigation) {
    if (!navigation.is_object()) return 0;
    auto found = navigation.find("sortOrder");
    if (found == navigation.end()) return 0;
    // 2^63 et au-delà se lisent en non signé : get<int64_t> les rendrait négatifs.
    if (found->is_number_unsigned()) {
        const auto order = found->get<std::uint64_t>();
        return order <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? static_cast<std::int64_t>(order)
                   : 0;
    }
    // A floating-point number, even 3.0, is not a JSON integer and falls through to 0.
    if (found->is_number_integer()) return found->get<std::int64_t>();
    return 0;
}

// The document is held by reference, so a row must not outlive the JSON it was built from.
struct NavigationRow {
    std::string id;
    std::int64_t sort_order;
    const nlohmann::json& document;
};

// Two statements run here, the row and then the removal of its tombstone, so the caller must hold
// a transaction open for both to take effect together.
Status write_row(const Connection& connection, const NavigationRow& row, const std::string& updated_at,
                 bool upsert) {
    auto text = to_json_text(row.document);
    if (!text) return text.failure();
    std::string sql =
        "INSERT INTO navigations (id, name, nav_date, sort_order, data_json, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
    // Without this clause a repeated id makes the insert fail. The clause also sets dirty on an
    // existing row, whereas a fresh row takes the column's default.
    if (upsert) {
        sql += " ON CONFLICT(id) DO UPDATE SET name = excluded.name, nav_date = excluded.nav_date, "
               "sort_order = excluded.sort_order, data_json = excluded.data_json, updated_at = excluded.updated_at, "
               "dirty = 1";
    }
    auto insert = Statement::prepare(connection, sql);
    if (!insert) return insert.failure();
    insert->bind(1, row.id)
        .bind(2, text_member(row.document, "name"))
        .bind(3, text_member(row.document, "date"))
        .bind(4, row.sort_order)
        .bind(5, *text)
        .bind(6, updated_at);
    if (auto written = insert->run(); !written) return written;
    return forget_tombstone(connection, SyncedTable::Navigations, row.id);
}

Result<std::set<std::string>> stored_ids(const Connection& connection) {
    auto select = Statement::prepare(connection, "SELECT id FROM navigations");
    if (!select) return select.failure();
    std::set<std::string> ids;
    auto read = for_each_row(*select, [&ids](const Statement& row) { ids.insert(row.column_text(0)); });
    if (!read) return read.failure();
    return ids;
}

}  // namespace

Status put_navigation(AppDb& db, const nlohmann::json& navigation) {
    auto access = db.lock();
    if (!access) return access.failure();
    const auto id = non_empty_text_member(navigation, "id");
    if (!id) return fail(NAVIGATION_WITHOUT_ID);
    auto transaction = Transaction::begin(access->connection());
    if (!transaction) return transaction.failure();
    if (auto written = write_row(access->connection(), {*id, sort_order_of(navigation), navigation}, now_rfc3339(), true);
        !written) {
        return written;
    }
    return transaction->commit();
}

Result<nlohmann::json> get_navigations(AppDb& db) {
    auto access = db.lock();
    if (!access) return access.failure();
    auto select = Statement::prepare(access->connection(), "SELECT data_json FROM navigations ORDER BY sort_order ASC");
    if (!select) return select.failure();
    nlohmann::json documents = nlohmann::json::array();
    auto read = for_each_row(*select, [&documents](const Statement& row) -> Status {
        auto document = parse_json_text(row.column_text(0));
        // One stored text that does not parse fails the whole read; no partial list is returned.
        if (!document) return document.failure();
        documents.push_back(std::move(document).value());
        return success();
    });
    if (!read) return read.failure();
    return documents;
}

Status put_navigations(AppDb& db, const nlohmann::json& navigations) {
    auto access = db.lock();
    if (!access) return access.failure();
    const Connection& connection = access->connection();
    auto transaction = Transaction::begin(connection);
    if (!transaction) return transaction.failure();
    // Must be read before the table is emptied: these ids are later compared with the new ones to
    // find what disappeared.
    auto old_ids = stored_ids(connection);
    if (!old_ids) return old_ids.failure();
    if (auto cleared = connection.execute_batch("DELETE FROM navigations"); !cleared) return cleared;

    const std::string updated_at = now_rfc3339();
    std::set<std::string> new_ids;
    std::int64_t position = 0;
    for (const auto& navigation : navigations) {
        // An item without a usable id gets one from the clock and its position, such as
        // nav-1700000000000-2 for the third item; the position keeps items of the same millisecond
        // apart.
        std::string id = non_empty_text_member(navigation, "id")
                             .value_or("nav-" + std::to_string(now_ms()) + "-" + std::to_string(position));
        // The position in the list becomes the stored order, and the document's own sortOrder is
        // not consulted. Two items with the same id make this plain insert fail, and the function
        // returns without committing.
        if (auto written = write_row(connection, {id, position, navigation}, updated_at, false); !written) return written;
        new_ids.insert(std::move(id));
        ++position;
    }
    const std::int64_t deleted_at = now_ms();
    for (const auto& old_id : *old_ids) {
        // With old ids A and B and new ids B and C, only A gets a tombstone. An empty list gives
        // one to every old id.
        if (new_ids.contains(old_id)) continue;
        if (auto recorded = write_tombstone(connection, NAVIGATION_ENTITY, old_id, deleted_at); !recorded) return recorded;
    }
    return transaction->commit();
}

Status delete_navigation(AppDb& db, const std::string& id) {
    auto access = db.lock();
    if (!access) return access.failure();
    return delete_with_tombstone(access->connection(), SyncedTable::Navigations, id);
}

}  // namespace ventrel_lib::persistence
