#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "persistence/app_db.hpp"

namespace ventrel_lib::persistence {

inline constexpr const char* AIRCRAFT_WITHOUT_ID = "profil avion sans identifiant";

// `mark_dirty` absent ou vrai : la ligne sera poussée ; faux : une ligne neuve reste propre et
// une ligne existante garde son drapeau (réécriture locale d'un profil migré).
Status put_aircraft_profile(AppDb& db, const nlohmann::json& profile, std::optional<bool> mark_dirty);
// Par nom, sans égard à la casse.
Result<nlohmann::json> get_aircraft_profiles(AppDb& db);
Status delete_aircraft_profile(AppDb& db, const std::string& id);

}  // namespace ventrel_lib::persistence
