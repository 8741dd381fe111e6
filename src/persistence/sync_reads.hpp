#pragma once

// Lignes modifiées ici et pas encore poussées, pour la poussée de la synchronisation.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "persistence/app_db.hpp"
#include "persistence/tombstones.hpp"

namespace ventrel_lib::persistence {

// Champs communs : la clé, le document, l'heure en millisecondes et le texte `updated_at` lu,
// que `clear_dirty` compare pour épargner une modification faite pendant la poussée.
struct DirtyRow {
    std::string id;
    nlohmann::json doc;
    std::int64_t updated_at_ms = 0;
    std::string updated_at;

    PushedRow pushed() const { return {id, updated_at}; }
};

struct DirtyNavigation : DirtyRow {
    std::string name;
    std::string nav_date;
    std::int64_t sort_order = 0;
};

struct DirtyDocument : DirtyRow {
    std::string name;
};

struct DirtyFlightTrack : DirtyRow {
    std::string name;
    std::int64_t started_at_ms = 0;
};

// `id` est la clé du réglage, `doc` sa valeur.
struct DirtySetting : DirtyRow {};

// Un document illisible est écarté avec un message, le reste part : une seule ligne abîmée ne
// bloque pas toute la synchronisation.
Result<std::vector<DirtyNavigation>> read_dirty_navigations(AppDb& db, std::int64_t limit);
Result<std::vector<DirtyDocument>> read_dirty_aircraft(AppDb& db, std::int64_t limit);
Result<std::vector<DirtyDocument>> read_dirty_user_waypoints(AppDb& db, std::int64_t limit);
Result<std::vector<DirtyFlightTrack>> read_dirty_flight_tracks(AppDb& db, std::int64_t limit);
Result<std::vector<DirtySetting>> read_dirty_settings(AppDb& db, std::int64_t limit);

}  // namespace ventrel_lib::persistence
