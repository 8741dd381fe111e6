/*
 * Writes and reads named settings as JSON text, one row per name. A write serializes its value and
 * takes its timestamp before locking the database, so a value that cannot be serialized fails
 * without waiting for the lock. A read gathers the rows into one object.
 */
#include "persistence/settings_store.hpp"

#include "common/json_text.hpp"
#include "common/time_text.hpp"

namespace ventrel_lib::persistence {

Status put_setting(AppDb& db, std::string_view key, const nlohmann::json& value) {
    auto text = to_json_text(value);
    if (!text) return text.failure();
    const std::string updated_at = now_rfc3339();
    auto access = db.lock();
    if (!access) return access.failure();
    // The dirty flag is raised only when the name already exists; a name stored for the first time
    // takes the column's default.
    auto upsert = Statement::prepare(
        access->connection(),
        "INSERT INTO settings (key, value_json, updated_at) VALUES (?1, ?2, ?3) ON CONFLICT(key) DO UPDATE SET "
        "value_json = excluded.value_json, updated_at = excluded.updated_at, dirty = 1");
    if (!upsert) return upsert.failure();
    return upsert->bind(1, key).bind(2, *text).bind(3, updated_at).run();
}

Result<nlohmann::json> get_settings(AppDb& db) {
    auto access = db.lock();
    if (!access) return access.failure();
    auto select = Statement::prepare(access->connection(), "SELECT key, value_json FROM settings ORDER BY key");
    if (!select) return select.failure();
    nlohmann::json settings = nlohmann::json::object();
    auto read = for_each_row(*select, [&settings](const Statement& row) -> Status {
        auto value = parse_json_text(row.column_text(1));
        // One unreadable value fails the whole read, rather than leaving its name out of the
        // object.
        if (!value) return value.failure();
        settings[row.column_text(0)] = std::move(value).value();
        return success();
    });
    if (!read) return read.failure();
    return settings;
}

}  // namespace ventrel_lib::persistence
