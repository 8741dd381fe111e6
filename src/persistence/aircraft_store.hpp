#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "persistence/app_db.hpp"
#include "persistence/synced_table.hpp"

namespace ventrel_lib::persistence {

struct AircraftColumns;

// Sous le verrou de l'appelant : insère ou remplace la ligne (une ligne existante garde
// `created_at`) ; `KeepFlag` stocke une ligne neuve propre et laisse son drapeau à une existante.
Status upsert_aircraft_row(const Connection& connection, const AircraftColumns& columns, const std::string& data_json,
                           DirtyWrite dirty);

inline constexpr const char* AIRCRAFT_WITHOUT_ID = "profil avion sans identifiant";

// `mark_dirty` absent ou vrai : la ligne sera poussée ; faux : une ligne neuve reste propre et
// une ligne existante garde son drapeau (réécriture locale d'un profil migré).
Status put_aircraft_profile(AppDb& db, const nlohmann::json& profile, std::optional<bool> mark_dirty);
// Par nom, sans égard à la casse.
Result<nlohmann::json> get_aircraft_profiles(AppDb& db);
Status delete_aircraft_profile(AppDb& db, const std::string& id);

}  // namespace ventrel_lib::persistence
