#pragma once

// Un verrou asynchrone par clé (un chemin de fichier, par exemple) : les coroutines qui
// demandent la même clé passent l'une après l'autre, les autres clés ne les attendent pas.
// Un verrou que plus personne ne tient ni n'attend disparaît de la table.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/async_lock.hpp"

namespace ventrel_lib::runtime {

class KeyedLocks {
public:
    // Le jeton d'une clé ; le verrou vit au moins aussi longtemps que lui.
    struct Held {
        std::shared_ptr<AsyncLock> lock;
        AsyncLock::Permit permit;  // rendu avant que `lock` ne soit lâché
    };

    Task<Held> acquire(const std::string& key);

private:
    std::shared_ptr<AsyncLock> lock_for(const std::string& key);

    std::mutex mutex_;
    std::map<std::string, std::weak_ptr<AsyncLock>> locks_;
};

}  // namespace ventrel_lib::runtime
