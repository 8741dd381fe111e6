#pragma once

// Poignée du magasin local : une connexion SQLite derrière un verrou, ouverte une fois au
// démarrage et partagée par toutes les opérations du magasin.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "common/poisoning_mutex.hpp"
#include "common/result.hpp"
#include "persistence/cache_policy.hpp"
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
// Lecture du fichier par projection mémoire, jusqu'à cette taille : la purge par âge lit
// updated_at_ms, rangé après la valeur, donc à travers les pages de débordement de chaque ligne ;
// projetées, elles se lisent sans copie ni appel système. Les écritures restent des écritures.
inline constexpr std::int64_t DATABASE_MMAP_BYTES = 256 * 1'048'576;
inline constexpr const char* DATABASE_LOCK_POISONED = "base de données verrouillée";

// Réglages de chaque connexion au fichier, avant toute instruction.
void configure_connection(sqlite3* raw);

class AppDb {
public:
    // Accès exclusif à la connexion pour une opération entière. Une opération interrompue par
    // une exception voit sa transaction ouverte annulée ; seul un magasin qu'on ne peut remettre
    // en état (annulation impossible) reste verrouillé.
    class Access {
    public:
        Access(AppDb& db, PoisoningMutex::Guard guard) : db_(&db), guard_(std::move(guard)) {}
        const Connection& connection() const { return db_->connection_; }
        // Instruction gardée par la connexion (voir StatementCache), pour les appels fréquents.
        Result<StatementCache::Lease> prepared(const std::string& sql) const {
            return db_->statements_.take(db_->connection_, sql);
        }
        // Sous le verrou seulement : la purge et l'écriture du cache le tiennent ensemble.
        CacheWriteFloors& cache_write_floors() const { return db_->cache_write_floors_; }

    private:
        AppDb* db_;
        PoisoningMutex::Guard guard_;
    };

    static Result<std::shared_ptr<AppDb>> open(const app_context::AppHandle& app);
    static Result<std::shared_ptr<AppDb>> open_in(const std::filesystem::path& directory);

    explicit AppDb(Connection connection)
        : connection_(std::move(connection)), mutex_(DATABASE_LOCK_POISONED, [this] { return recover_after_fault(); }) {}

    Result<Access> lock();

    // CACHE_PUT_COUNT : écritures réussies dans une famille connue, tenu par le magasin (un par
    // processus) plutôt que par un global ; repart de 0 à chaque ouverture.
    std::atomic<std::uint32_t> cache_put_count{0};

private:
    // Annule la transaction laissée ouverte ; faux quand l'annulation est impossible.
    bool recover_after_fault() noexcept;

    Connection connection_;
    // Après la connexion : ses instructions sont finalisées avant qu'elle ne soit fermée.
    StatementCache statements_;
    // Repart vide à chaque ouverture : la première purge de chaque famille la relit.
    CacheWriteFloors cache_write_floors_{};
    PoisoningMutex mutex_;
};

}  // namespace ventrel_lib::persistence
