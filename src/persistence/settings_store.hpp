#pragma once

// Réglages nommés : une ligne par nom, valeur JSON entière.

#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "persistence/app_db.hpp"

namespace ventrel_lib::persistence {

// Remplace toute la valeur (jamais de fusion des écritures de la page) et marque la ligne.
Status put_setting(AppDb& db, std::string_view key, const nlohmann::json& value);
// Un objet : chaque nom vers sa valeur, dans l'ordre des noms.
Result<nlohmann::json> get_settings(AppDb& db);

}  // namespace ventrel_lib::persistence
