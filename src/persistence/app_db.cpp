/*
 * Opens the SQLite file and hands out exclusive access to its single connection. Opening creates
 * the folder, configures the connection and prepares the schema, in that order, and any failure
 * there means no store is returned. Afterwards callers go through lock(), and a transaction left
 * open by an interrupted operation is rolled back before the connection is used again.
 */
#include "persistence/app_db.hpp"

#include <string>

#include "common/directories.hpp"
#include "persistence/schema.hpp"
#include "app_context/app_handle.hpp"

namespace ventrel_lib::persistence {

void configure_connection(sqlite3* raw) {
    // Errors now carry extended codes; the primary code is in the low byte.
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, DATABASE_BUSY_TIMEOUT_MS);
    // Simple gain de lecture : sans projection, le magasin lit par pread, à l'identique.
    const std::string mmap = "PRAGMA mmap_size = " + std::to_string(DATABASE_MMAP_BYTES);
    (void)sqlite3_exec(raw, mmap.c_str(), nullptr, nullptr, nullptr);
}

Result<std::shared_ptr<AppDb>> AppDb::open(const app_context::AppHandle& app) {
    auto directory = app.application_data_directory();
    if (!directory) return fail("unknown path");
    return open_in(*directory);
}

Result<std::shared_ptr<AppDb>> AppDb::open_in(const std::filesystem::path& directory) {
    if (auto made = create_directory_tree(directory, "création dossier données"); !made) return made.failure();

    auto connection = Connection::open((directory / DATABASE_FILE_NAME).string(), DATABASE_OPEN_FLAGS);
    if (!connection) return connection.failure();
    // Comes before the schema work so that the busy timeout already covers it.
    configure_connection(connection->raw());

    if (auto prepared = prepare_schema(*connection); !prepared) return prepared.failure();
    // Built in place because the mutex callback captures this, so the object must keep its
    // address.
    return std::make_shared<AppDb>(std::move(connection).value());
}

bool AppDb::recover_after_fault() noexcept {
    sqlite3* raw = connection_.raw();
    if (sqlite3_get_autocommit(raw) != 0) return true;  // rien d'ouvert : chaque instruction est déjà close
    // Autocommit is checked again: it is nonzero only once no transaction remains open.
    return sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && sqlite3_get_autocommit(raw) != 0;
}

// The connection is opened with NOMUTEX, so this guard, held as long as the Access lives, is what
// serialises its use.
Result<AppDb::Access> AppDb::lock() {
    auto guard = mutex_.lock();
    if (!guard) return guard.failure();
    return Access(*this, std::move(guard).value());
}

}  // namespace ventrel_lib::persistence
