#pragma once

// Poignée du magasin local : une connexion SQLite derrière un verrou, ouverte une fois au
// démarrage et partagée par toutes les opérations du magasin.

#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>

#include "common/result.hpp"
#include "persistence/sqlite.hpp"
#include "persistence/statement_cache.hpp"

namespace ventrel_lib::app_context {
class AppHandle;
}

namespace ventrel_lib::persistence {

inline constexpr const char* DATABASE_FILE_NAME = "ventrel.sqlite";
inline constexpr int DATABASE_OPEN_FLAGS =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
inline constexpr int DATABASE_BUSY_TIMEOUT_MS = 5000;
inline constexpr const char* DATABASE_LOCK_POISONED = "base de données verrouillée";

class AppDb {
public:
    // Accès exclusif à la connexion pour une opération entière. Une opération interrompue par
    // une exception voit sa transaction ouverte annulée ; seul un magasin qu'on ne peut remettre
    // en état (annulation impossible) reste verrouillé.
    class Access {
    public:
        Access(AppDb& db, std::unique_lock<std::mutex> lock)
            : db_(&db), lock_(std::move(lock)), exceptions_at_start_(std::uncaught_exceptions()) {}
        Access(Access&&) = default;
        Access& operator=(Access&&) = delete;
        ~Access() {
            if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_start_) db_->recover_after_fault();
        }
        const Connection& connection() const { return db_->connection_; }
        // Instruction gardée par la connexion (voir StatementCache), pour les appels fréquents.
        Result<StatementCache::Lease> prepared(const std::string& sql) const {
            return db_->statements_.take(db_->connection_, sql);
        }

    private:
        AppDb* db_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_start_;
    };

    static Result<std::shared_ptr<AppDb>> open(const app_context::AppHandle& app);
    static Result<std::shared_ptr<AppDb>> open_in(const std::filesystem::path& directory);

    explicit AppDb(Connection connection) : connection_(std::move(connection)) {}

    Result<Access> lock();

private:
    void recover_after_fault() noexcept;

    std::mutex mutex_;
    bool poisoned_ = false;
    Connection connection_;
    // Après la connexion : ses instructions sont finalisées avant qu'elle ne soit fermée.
    StatementCache statements_;
};

}  // namespace ventrel_lib::persistence
