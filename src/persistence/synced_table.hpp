#pragma once

// Les cinq tables synchronisées. Les noms de table et de colonne viennent de cette énumération,
// jamais d'une entrée venue de dehors : chaque instruction est un texte fixe.

#include <optional>
#include <string_view>

namespace ventrel_lib::persistence {

enum class SyncedTable { Navigations, AircraftProfiles, UserWaypoints, FlightTracks, Settings };

std::string_view table_name(SyncedTable table);
// « key » pour les réglages, « id » pour les autres.
std::string_view key_column(SyncedTable table);
// Mot d'entité des pierres tombales ; les réglages n'en ont pas.
std::optional<std::string_view> entity_word(SyncedTable table);
std::optional<SyncedTable> table_of_entity(std::string_view entity);

}  // namespace ventrel_lib::persistence
