#pragma once

// Drapeaux « modifié ici » et pierres tombales des suppressions locales, que la synchronisation
// pousse puis efface.

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "persistence/app_db.hpp"
#include "persistence/synced_table.hpp"

namespace ventrel_lib::persistence {

struct Tombstone {
    std::string entity;
    std::string entity_id;
    std::int64_t deleted_at_ms = 0;
};

// Ligne poussée : sa clé et l'horodatage `updated_at` que la poussée a lu et envoyé.
struct PushedRow {
    std::string key;
    std::string updated_at;
};

// Sous le verrou de l'appelant. Suppression et pierre tombale dans une même transaction :
// jamais l'une sans l'autre.
Status delete_with_tombstone(const Connection& connection, SyncedTable table, const std::string& id);
// Sous le verrou de l'appelant, dans la transaction de l'appelant s'il en a une.
Status write_tombstone(const Connection& connection, std::string_view entity, std::string_view entity_id,
                       std::int64_t deleted_at_ms);
// Un document réécrit localement sous l'id d'un document supprimé ne doit pas être effacé
// ailleurs par sa propre ancienne pierre tombale. Sous le verrou de l'appelant.
Status forget_tombstone(const Connection& connection, SyncedTable table, std::string_view id);

Result<std::vector<Tombstone>> read_tombstones(AppDb& db, std::int64_t limit);
Status delete_tombstones(AppDb& db, const std::vector<Tombstone>& tombstones);
Result<std::uint64_t> count_dirty(AppDb& db, SyncedTable table);
// Nettoie seulement les lignes restées telles que la poussée les a lues : une écriture faite
// pendant la poussée (autre `updated_at`) garde son drapeau.
Status clear_dirty(AppDb& db, SyncedTable table, const std::vector<PushedRow>& rows);

}  // namespace ventrel_lib::persistence
