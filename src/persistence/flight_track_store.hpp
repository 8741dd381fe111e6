#pragma once

// Vols enregistrés : le document entier et son résumé sans les points.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "persistence/app_db.hpp"

namespace ventrel_lib::persistence {

inline constexpr const char* TRACK_WITHOUT_ID = "trace sans identifiant";

struct FlightTrackRow {
    std::string id;
    std::string name;
    std::int64_t started_at_ms = 0;
    const nlohmann::json& document;
    std::string updated_at;
    bool dirty = true;
};

// Sous le verrou de l'appelant : écrit la ligne (résumé = document sans « points »), garde
// `created_at` d'une ligne existante.
Status upsert_flight_track(const Connection& connection, const FlightTrackRow& row);

Status put_flight_track(AppDb& db, const nlohmann::json& track);
// Résumés, départ le plus récent d'abord.
Result<nlohmann::json> get_flight_tracks(AppDb& db);
// Le document entier, ou null sans ligne de cet id.
Result<nlohmann::json> get_flight_track(AppDb& db, const std::string& id);
Status delete_flight_track(AppDb& db, const std::string& id);
// Éviction du quota de la page : la ligne part de cette installation seulement, sans pierre
// tombale, pour que les autres installations et le serveur gardent le vol.
Status evict_flight_track(AppDb& db, const std::string& id);

}  // namespace ventrel_lib::persistence
