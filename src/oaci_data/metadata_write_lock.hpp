#pragma once

// Verrou des écrivains de « oaci-data.json » : chaque lecture-modification-écriture le tient de
// sa lecture jusqu'après son écriture. Une opération qui se termine anormalement (une exception
// la déroule) en le tenant le déclare empoisonné pour toute la vie du processus. Un seul par
// processus, tenu par les dossiers de l'application (DataFolders).

#include <exception>
#include <mutex>

#include "common/result.hpp"

namespace ventrel_lib::oaci_data {

inline constexpr const char* METADATA_LOCK_POISONED = "verrou metadata OACI empoisonné";

class MetadataWriteLock {
public:
    class Held {
    public:
        Held(MetadataWriteLock& owner, std::unique_lock<std::mutex> lock)
            : owner_(&owner), lock_(std::move(lock)), exceptions_at_start_(std::uncaught_exceptions()) {}
        Held(Held&&) = default;
        Held& operator=(Held&&) = delete;
        ~Held() {
            if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_start_) owner_->poisoned_ = true;
        }

    private:
        MetadataWriteLock* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_start_;
    };

    // Attend le verrou ; empoisonné, il est rendu aussitôt et la prise échoue.
    Result<Held> lock();

private:
    std::mutex mutex_;
    bool poisoned_ = false;  // sous le verrou
};

}  // namespace ventrel_lib::oaci_data
