#pragma once

#include <cstdint>

#include "common/result.hpp"
#include "persistence/app_db.hpp"
#include "persistence/cache_policy.hpp"

namespace ventrel_lib::persistence {

// Applique une politique (âge, nombre, taille) sous le verrou de l'appelant ; rend le nombre
// de lignes supprimées.
Result<std::uint64_t> purge_namespace(const AppDb::Access& access, const CachePolicy& policy, std::int64_t now_ms);

// Ménage de démarrage : familles inconnues, puis chaque politique, puis auto-vacuum incrémental.
Result<std::uint64_t> prune_caches(AppDb& db);

}  // namespace ventrel_lib::persistence
