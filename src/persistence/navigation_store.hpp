#pragma once

// Navigations de l'utilisateur : documents opaques dont quatre membres sont projetés en colonnes.

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "persistence/app_db.hpp"

namespace ventrel_lib::persistence {

inline constexpr const char* NAVIGATION_WITHOUT_ID = "navigation sans id";

Status put_navigation(AppDb& db, const nlohmann::json& navigation);
Result<nlohmann::json> get_navigations(AppDb& db);
// Remplace toute la liste en une transaction ; une pierre tombale pour chaque id disparu.
Status put_navigations(AppDb& db, const nlohmann::json& navigations);
Status delete_navigation(AppDb& db, const std::string& id);

}  // namespace ventrel_lib::persistence
