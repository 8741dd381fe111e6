#pragma once

// Les cinq tables synchronisées. Les noms de table et de colonne viennent de cette énumération,
// jamais d'une entrée venue de dehors : chaque instruction est un texte fixe.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ventrel_lib::persistence {

enum class SyncedTable { Navigations, AircraftProfiles, UserWaypoints, FlightTracks, Settings };

// Drapeau « modifié ici » d'une écriture : marquée (page), gardée (réécriture locale qui ne doit
// pas partir), ou propre (version distante).
enum class DirtyWrite { MarkDirty, KeepFlag, MarkClean };

// Fin de la clause ON CONFLICT qui applique `dirty` à une ligne existante.
inline const char* dirty_update_clause(DirtyWrite dirty) {
    return dirty == DirtyWrite::MarkDirty ? ", dirty = 1" : dirty == DirtyWrite::MarkClean ? ", dirty = 0" : "";
}
// Valeur de `dirty` d'une ligne neuve.
inline std::int64_t dirty_insert_value(DirtyWrite dirty) { return dirty == DirtyWrite::MarkDirty ? 1 : 0; }

std::string_view table_name(SyncedTable table);
// « key » pour les réglages, « id » pour les autres.
std::string_view key_column(SyncedTable table);
// Mot d'entité des pierres tombales ; les réglages n'en ont pas.
std::optional<std::string_view> entity_word(SyncedTable table);
std::optional<SyncedTable> table_of_entity(std::string_view entity);

}  // namespace ventrel_lib::persistence
