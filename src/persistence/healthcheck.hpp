#pragma once

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "persistence/app_db.hpp"

namespace ventrel_lib::persistence {

// État du magasin : nombres de navigations et de profils, taille du cache par famille.
// Ne modifie rien ; un échec rend le message de la première instruction fautive.
Result<nlohmann::json> healthcheck(AppDb& db);

}  // namespace ventrel_lib::persistence
