/*
 * Keeps small text values under a key in sync_state and layers the integer cursors and the last
 * contact time on top. The two basic functions take the lock themselves and report failures. The
 * typed ones store decimal text and read it back with parse_decimal, turning failures into a
 * default or a log line.
 */
#include "persistence/sync_state.hpp"

#include <charconv>
#include <iostream>

#include "common/time_text.hpp"

namespace ventrel_lib::persistence {

namespace {

// Accepts the whole text or nothing: "+42" gives 42 and "-5" gives -5, while "+-5", "++5", "12a"
// and an empty text give nothing.
std::optional<std::int64_t> parse_decimal(std::string_view text) {
    // Un « + » de tête est admis, comme pour tout entier décimal signé ; pas un second signe.
    if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Checking the end pointer rejects trailing characters, which from_chars alone would leave
    // unread without an error. A number beyond 64 bits, such as 9223372036854775808, is refused
    // through the error code.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void write_ignoring_failure(AppDb& db, std::string_view key, std::int64_t value) {
    if (auto written = write_sync_value(db, key, std::to_string(value)); !written) {
        std::cerr << "[sync] " << key << " non enregistré: " << written.error() << std::endl;
    }
}

}  // namespace

Result<std::optional<std::string>> read_sync_value(AppDb& db, std::string_view key) {
    auto access = db.lock();
    if (!access) return access.failure();
    auto select = Statement::prepare(access->connection(), "SELECT value FROM sync_state WHERE key = ?1");
    if (!select) return select.failure();
    auto row = select->bind(1, key).step();
    if (!row) return row.failure();
    // A successful step without a row means the key is absent, which callers can tell apart from
    // both a failure and an empty stored value.
    if (!*row) return std::optional<std::string>();
    return std::optional<std::string>(select->column_text(0));
}

Status write_sync_value(AppDb& db, std::string_view key, std::string_view value) {
    auto access = db.lock();
    if (!access) return access.failure();
    auto upsert = Statement::prepare(access->connection(),
                                     "INSERT INTO sync_state (key, value) VALUES (?1, ?2) "
                                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!upsert) return upsert.failure();
    return upsert->bind(1, key).bind(2, value).run();
}

std::int64_t read_cursor(AppDb& db, std::string_view key) {
    auto value = read_sync_value(db, key);
    if (!value || !*value) return 0;
    return parse_decimal(**value).value_or(0);
}

void set_cursor(AppDb& db, std::string_view key, std::int64_t cursor) { write_ignoring_failure(db, key, cursor); }

// Returns nothing instead of 0 as read_cursor does, because 0 would pass for a real time.
std::optional<std::int64_t> read_last_online_ms(AppDb& db) {
    auto value = read_sync_value(db, LAST_ONLINE_MS_KEY);
    if (!value || !*value) return std::nullopt;
    return parse_decimal(**value);
}

void mark_online(AppDb& db) { write_ignoring_failure(db, LAST_ONLINE_MS_KEY, now_ms()); }

}  // namespace ventrel_lib::persistence
