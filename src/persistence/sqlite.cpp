/*
 * Wraps SQLite handles so that they are released with their owners and errors come back as
 * results. A statement is prepared on a connection, bound, then stepped or run. Binding calls can
 * be chained because they return the statement and hold back their first error, which the next
 * step reports.
 */
#include "persistence/sqlite.hpp"

#include <utility>

namespace ventrel_lib::persistence {

std::string sql_error_text(sqlite3* connection) {
    const char* message = sqlite3_errmsg(connection);
    return message != nullptr ? message : "erreur SQLite inconnue";
}

Result<Connection> Connection::open(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite may hand back a handle even when opening fails. The message is read from it
        // first, and it still has to be closed.
        std::string message = db != nullptr ? sql_error_text(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return fail(std::move(message));
    }
    return Connection(db);
}

// The source is left with null, which SQLite's close accepts and ignores, so the handle is closed
// once.
Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Connection::~Connection() { sqlite3_close_v2(db_); }

Status Connection::execute_batch(const char* sql) const {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The message is memory allocated by SQLite: it is copied here, before being freed.
        std::string text = message != nullptr ? message : sql_error_text(db_);
        sqlite3_free(message);
        return fail(std::move(text));
    }
    return success();
}

Result<Statement> Statement::prepare(const Connection& connection, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed explicitly, so the text needs no terminating zero. SQLite compiles only
    // the first statement of the text.
    if (sqlite3_prepare_v2(connection.raw(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK) {
        return fail(sql_error_text(connection.raw()));
    }
    return Statement(connection.raw(), stmt);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), bind_error_(std::move(other.bind_error_)) {}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::note_bind(int rc) {
    // Later errors are dropped, so the message reported is that of the first faulty binding in a
    // chain.
    if (rc != SQLITE_OK && !bind_error_) bind_error_ = sql_error_text(db_);
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary string can be bound.
    return note_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Statement& Statement::bind(int index, std::int64_t value) { return note_bind(sqlite3_bind_int64(stmt_, index, value)); }

Statement& Statement::bind(int index, double value) { return note_bind(sqlite3_bind_double(stmt_, index, value)); }

Result<bool> Statement::step() {
    if (bind_error_) return fail(*bind_error_);
    switch (sqlite3_step(stmt_)) {
        case SQLITE_ROW:
            return true;
        case SQLITE_DONE:
            return false;
        default:
            return fail(sql_error_text(db_));
    }
}

Status Statement::run() {
    while (true) {
        auto row = step();
        if (!row) return row.failure();
        if (!*row) return success();
    }
}

std::string Statement::column_text(int index) const { return std::string(column_text_view(index)); }

std::string_view Statement::column_text_view(int index) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    if (text == nullptr) return {};
    // The size is asked for after the text, since reading the text may convert the value and
    // change its byte count. A NULL column has already returned an empty view.
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index))};
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    // Resetting alone keeps the old bindings; once cleared, a parameter that is not bound again
    // reads as NULL.
    sqlite3_clear_bindings(stmt_);
    bind_error_.reset();
}

Result<std::int64_t> query_integer(const Connection& connection, std::string_view sql) {
    auto statement = Statement::prepare(connection, sql);
    if (!statement) return statement.failure();
    auto row = statement->step();
    if (!row) return row.failure();
    return *row ? statement->column_int(0) : 0;
}

}  // namespace ventrel_lib::persistence
